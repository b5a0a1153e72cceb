// The launcher program with one change: instead of choosing the software
// itself, it posts the selector event, so the real selector popup asks the
// user. Usage: selector_driver <manifest URL>
#include "events/event_queue.h"
#include "events/event_records.h"
#include "events/launcher_imgui.h"
#include "gui/gui.h"
#include "launcher/launcher.h"

#include <cstdio>

namespace {

class SelectorLauncher : public LauncherImGui {
public:
    using LauncherImGui::LauncherImGui;

    void onSelectSoftware() override {
        const c2Event event = makeEvent(esEvtTypeSoftwareSelector);
        postEvent(event, sizeof(event));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: selector_driver <manifest URL>\n");
        return 2;
    }
    registerActions();
    s_launcher = new SelectorLauncher(LauncherSettings{argv[1], "launcher0.2", "0.2.2"});
    s_launcher->run();
    runGuiWhenNeeded();
}
