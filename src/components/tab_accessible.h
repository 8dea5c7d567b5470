// What a screen reader sees of a tab bar: a page tab list whose current tab claims the focus only
// while the bar has it. Qt's own tabs claim it whenever they are current, even on a hidden page:
// Orca, looking for the focus in a window that comes up, landed on Settings' "Backend" tab.
// A tab widget's stack of pages is plain layout, not a "layered pane" said on the way in.
#pragma once

namespace velmo::components {

// Installs the factory that gives tab bars and tab widgets' stacks their interfaces; once per
// process, idempotent.
void InstallTabAccessibility();

}  // namespace velmo::components
