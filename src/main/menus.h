#pragma once
// Who may use which menu item of the main window, and the window it opens.

#include <QString>

namespace qorvel {

enum class MenuRule {
    Open,          // no check
    Managers,      // role code "1" or "2"
    NotStudent,    // every role code but "-1"
    Graders,       // role code "1", "2" or a teacher's "-2"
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

inline constexpr const char* kNoPermission = "权限不足,无法完成此动作!";

} // namespace qorvel
