/*
 * Two lookups used in sequence: a manifest refusal becomes a cause, and the cause becomes the line
 * of text. Neither switch has a default label, so a compiler can warn when an enumerator is added
 * without a case. The texts are string literals, which the caller must not free.
 */
#include "launcher/shown_cause.h"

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
    // Reached for a value outside the enumerators.
    return "";
}

ShownCause manifestRefusalCause(ManifestRefusal refusal) {
    switch (refusal) {
    case ManifestRefusal::Signature:
        return ShownCause::ManifestSignature;
    case ManifestRefusal::OlderSerial:
        return ShownCause::ManifestSerial;
    case ManifestRefusal::NoSerial:
        return ShownCause::ManifestNoSerial;
    case ManifestRefusal::SerialUnread:
        return ShownCause::ManifestSerialUnread;
    case ManifestRefusal::Expired:
        return ShownCause::ManifestExpired;
    // These refusals share None, whose text is empty, so they add no line to the popup.
    case ManifestRefusal::Unreadable:
    case ManifestRefusal::Site:
    case ManifestRefusal::MalformedExpiry:
    case ManifestRefusal::SerialTooHigh:
        return ShownCause::None;
    }
    return ShownCause::None;
}
