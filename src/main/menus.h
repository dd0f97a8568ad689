#pragma once
// Who may use which menu item of the main window, and the window it opens.

#include "base/rights.h"

#include <QString>

namespace qorvel {

enum class MenuRule {
    Open,           // no check
    Managers,       // role code "1" or "2"
    NotStudent,     // every role code but "-1"
    Graders,        // role code "1", "2" or a teacher's "-2"
    Changers,       // whoever may change data (MayChangeData): not "-1", not "3"
    Administrators, // role code "1", "2" or "3": level 3 looks, exports too
    Readers,        // Graders and level 3, who may look at marks
};

struct MenuItemInfo {
    const char* control; // objectName of the action
    const char* caption;
    MenuRule rule;
    const char* window; // window opened by name; nullptr for commands
};

// Every item of the menus, in menu order, without the separator.
const MenuItemInfo* FindMenuItem(const QString& control);
bool MenuAllowed(MenuRule rule, const QString& roleCode);

} // namespace qorvel
