// The UI actions of the action table: each copies a dispatched record into
// the UI state of ui_state.h. GUI thread only.
#pragma once

#include "braintree/brain_tree.h"
#include "events/event_records.h"

// An action is a behaviour tree whose update the dispatcher calls directly,
// with m_evt pointing at the record being dispatched.
struct c2IAction : BrainTree::BehaviorTree {
    BrainTree::Status update() override { return BrainTree::Status::Success; }

    const c2Event* m_evt = nullptr; // not owned; null outside dispatch
};

struct onProgressBarDlg : c2IAction {
    BrainTree::Status update() override;
};

struct onErrorMessageDlg : c2IAction {
    BrainTree::Status update() override;
};

struct onSoftwareSelectorDlg : c2IAction {
    BrainTree::Status update() override;
};

extern onProgressBarDlg& s_progress_bar_dlg;
extern onErrorMessageDlg& s_error_message_dlg;
extern onSoftwareSelectorDlg& s_software_selector_dlg;
