#include "launcher/shown_cause.h"

#include "integrity/manifest_check.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// "manifest refused: " and the check's description, as readDownloadedManifest writes it.
bool refusedFor(const std::string& refusal, integrity::ManifestCheck check) {
    return startsWith(refusal, std::string("manifest refused: ") + integrity::describe(check));
}

} // namespace

const char* shownCauseText(ShownCause cause) {
    switch (cause) {
    case ShownCause::None:
        return "";
    case ShownCause::ManifestSignature:
        return "更新信息的签名无效";
    case ShownCause::ManifestSerial:
        return "更新信息比已接受的版本旧";
    case ShownCause::ManifestNoSerial:
        return "更新信息缺少序号";
    case ShownCause::ManifestSerialUnread:
        return "本机保存的更新序号无法读取";
    case ShownCause::ManifestExpired:
        return "更新信息已过期";
    case ShownCause::SoftwareSwapFailed:
        return "已安装的文件正被使用，新版本未能替换";
    case ShownCause::LauncherSwapFailed:
        return "新的启动器未能替换当前启动器";
    }
    return "";
}

ShownCause manifestRefusalCause(const std::string& refusal) {
    using integrity::ManifestCheck;
    for (ManifestCheck check : {ManifestCheck::NoSignature, ManifestCheck::MalformedSignature,
                                ManifestCheck::SignatureNotLast, ManifestCheck::TooManySignatures,
                                ManifestCheck::BadSignature}) {
        if (refusedFor(refusal, check))
            return ShownCause::ManifestSignature;
    }
    if (refusedFor(refusal, ManifestCheck::OlderSerial))
        return ShownCause::ManifestSerial;
    if (refusedFor(refusal, ManifestCheck::NoSerial))
        return ShownCause::ManifestNoSerial;
    if (startsWith(refusal, "manifest refused: the accepted serial cannot be read"))
        return ShownCause::ManifestSerialUnread;
    if (startsWith(refusal, "manifest refused: expired at "))
        return ShownCause::ManifestExpired;
    return ShownCause::None;
}
