#include "launcher/manifest_verification.h"

#include "integrity/manifest_check.h"
#include "integrity/manifest_serial.h"
#include "report/escape.h"
#include "report/report.h"
#include "version/xml_fields.h"

#include <algorithm>
#include <optional>

namespace fs = boost::filesystem;

namespace {

using Verdict = Outcome<ManifestRefusal>;

ManifestRefusal refusalOf(integrity::ManifestCheck check) {
    using integrity::ManifestCheck;
    switch (check) {
    case ManifestCheck::NoSite:
    case ManifestCheck::OtherSite:
        return ManifestRefusal::Site;
    case ManifestCheck::NoSerial:
        return ManifestRefusal::NoSerial;
    case ManifestCheck::SerialTooHigh:
        return ManifestRefusal::SerialTooHigh;
    case ManifestCheck::OlderSerial:
        return ManifestRefusal::OlderSerial;
    case ManifestCheck::MalformedExpiry:
        return ManifestRefusal::MalformedExpiry;
    case ManifestCheck::Expired:
        return ManifestRefusal::Expired;
    case ManifestCheck::Valid:
    case ManifestCheck::NoSignature:
    case ManifestCheck::MalformedSignature:
    case ManifestCheck::SignatureNotLast:
    case ManifestCheck::TooManySignatures:
    case ManifestCheck::BadSignature:
        break;
    }
    return ManifestRefusal::Signature;
}

// "manifest refused: " and the check's description, then `detail`.
Verdict refused(integrity::ManifestCheck check, const std::string& detail = "") {
    return Verdict::failure(refusalOf(check), std::string("manifest refused: ") +
                                                  integrity::describe(check) + detail);
}

// The checks on the parsed signed bytes `message`.
Verdict checkSigned(const ManifestDocument& message, const fs::path& serialFile,
                    const ManifestBinding& binding) {
    const std::string& site = binding.site;
    std::string named;
    const integrity::ManifestCheck ours = integrity::checkSite(message, site, named);
    if (ours == integrity::ManifestCheck::OtherSite) {
        return refused(ours,
                       " (site <" + escapeControls(named) + ">, this launcher's <" + site + ">)");
    }
    if (ours != integrity::ManifestCheck::Valid) {
        return refused(ours);
    }
    std::string expires;
    const integrity::ManifestCheck current = integrity::checkExpiry(message, binding.now, expires);
    if (current == integrity::ManifestCheck::Expired) {
        return Verdict::failure(ManifestRefusal::Expired,
                                "manifest refused: expired at " + escapeControls(expires));
    }
    if (current != integrity::ManifestCheck::Valid) {
        return refused(current);
    }
    std::uint64_t accepted = 0;
    const integrity::StoredSerial stored = integrity::loadAcceptedSerial(serialFile, accepted);
    if (stored == integrity::StoredSerial::Unreadable) {
        return Verdict::failure(ManifestRefusal::SerialUnread,
                                "manifest refused: the accepted serial cannot be read from <" +
                                    serialFile.string() +
                                    "> (delete the file to accept any serial)");
    }
    // What the launcher came with counts as accepted, so that a fresh install (or a
    // deleted serial file) takes no manifest older than its own build.
    const bool raised = binding.minSerial > accepted;
    accepted = std::max(accepted, binding.minSerial);
    std::uint64_t serial = 0;
    const integrity::ManifestCheck fresh = integrity::checkSerial(message, accepted, serial);
    if (fresh == integrity::ManifestCheck::OlderSerial) {
        return refused(fresh, " (serial " + std::to_string(serial) + ", accepted " +
                                  std::to_string(accepted) +
                                  (raised ? " as the launcher's lowest" : "") + ")");
    }
    if (fresh != integrity::ManifestCheck::Valid) {
        return refused(fresh);
    }
    if (stored == integrity::StoredSerial::Absent || serial > accepted) {
        if (const SaveResult saved = integrity::saveAcceptedSerial(serialFile, serial); !saved) {
            report(ReportLevel::Error, "onManifestDownloaded",
                   "save <" + serialFile.string() + "> failed (" + saved.failure + ").");
        }
    }
    return Verdict();
}

} // namespace

ManifestRead readDownloadedManifest(const fs::path& manifest,
                                    const std::vector<integrity::PublicKey>& keys,
                                    const fs::path& serialFile, const ManifestBinding& binding) {
    if (keys.empty())
        return {Verdict(), ManifestDocument::load(manifest)};
    std::optional<std::string> bytes = version_xml::readDocumentBytes(manifest);
    if (!bytes)
        return {Verdict::failure(ManifestRefusal::Unreadable,
                                 "reading <" + manifest.string() + "> failed"),
                ManifestDocument()};
    const integrity::ManifestVerification signature = integrity::verifyManifest(*bytes, keys);
    if (signature.check != integrity::ManifestCheck::Valid)
        return {refused(signature.check), ManifestDocument()};
    // The signed bytes are a prefix of the file: parse that prefix, without a copy.
    bytes->resize(signature.message.size());
    ManifestRead read{Verdict(), ManifestDocument::parse(std::move(*bytes))};
    read.verdict = checkSigned(read.document, serialFile, binding);
    if (!read.verdict)
        read.document = ManifestDocument();
    return read;
}
