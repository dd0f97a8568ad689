/*
 * Holds the main window's menu as one constant table and answers two questions about it: which
 * entry belongs to an action, and whether a role code may use it. A caller finds the entry by
 * control name, then passes its rule together with the signed-in role code. The two steps share no
 * changing state, so an answer depends on the arguments alone.
 */
#include "main/menus.h"

#include "base/signin.h"

namespace qorvel {

namespace {
// Control names must stay ASCII because the lookup compares them as Latin-1, while captions and
// several window names hold Chinese text. An entry with nullptr as its window opens nothing by
// name.
const MenuItemInfo kItems[] = {
    {"mnuAdmin", "管理员设置", MenuRule::Managers, "frmUser"},
    {"mnuManageSchool", "学校管理", MenuRule::Managers, "frm学校"},
    {"mnuClass", "班级管理", MenuRule::Managers, "frm班级"},
    {"mnuManage", "教师管理", MenuRule::Managers, "frm教师"},
    {"mnuManageStudent", "考生管理", MenuRule::Managers, "frm学生"},
    {"mnuStep", "类型录入", MenuRule::NotStudent, "frm类型"},
    {"menLoadXZ", "选择题录入", MenuRule::NotStudent, "frm选择题"},
    {"menLoadTK", "填空题录入", MenuRule::NotStudent, "frm填空题"},
    {"menLoadJS", "计算题录入", MenuRule::NotStudent, "frm计算题"},
    {"menLoadJD", "简答题录入", MenuRule::NotStudent, "frm简答题"},
    {"menLoadDesign", "设计题录入", MenuRule::NotStudent, "frm设计题"},
    {"mnuNew", "新建随机试卷", MenuRule::Changers, "frmExam"},
    {"mnuHandMake", "手动新建试卷", MenuRule::Changers, "frmHand"},
    {"mnuMake", "生成试卷", MenuRule::NotStudent, nullptr},
    {"mnuMakePdf", "导出PDF", MenuRule::NotStudent, nullptr},
    {"mnuMakeKey", "生成答案", MenuRule::NotStudent, nullptr},
    {"mnuDel", "删除选中试卷", MenuRule::Changers, nullptr},
    {"mnuImportQuestions", "导入试题...", MenuRule::Managers, "frmImport试题"},
    {"mnuImportStudents", "导入考生...", MenuRule::Managers, "frmImport考生"},
    {"mnuImportTeachers", "导入教师...", MenuRule::Managers, "frmImport教师"},
    {"mnuExportQuestions", "导出试题...", MenuRule::Administrators, "frmExport试题"},
    {"mnuExportMarks", "导出成绩...", MenuRule::Readers, "frmExport成绩"},
    {"mnuStats", "成绩分析", MenuRule::Readers, "frm成绩分析"},
    {"mnuAbout", "关于", MenuRule::Open, "frmAbout"},
    {"mnuLogout", "注销", MenuRule::Open, nullptr},
    {"mnuEnd", "退出", MenuRule::Open, nullptr},
};
} // namespace

// Gives a pointer into the static table, which the caller must not delete, or nullptr for an
// unknown name.
const MenuItemInfo* FindMenuItem(const QString& control) {
    for (const auto& item : kItems)
        if (control == QLatin1String(item.control)) return &item;
    return nullptr;
}

bool MenuAllowed(MenuRule rule, const QString& roleCode) {
    switch (rule) {
    case MenuRule::Open:
        return true;
    case MenuRule::Managers:
        return roleCode == QLatin1String("1") || roleCode == QLatin1String("2");
    case MenuRule::NotStudent:
        return roleCode != QLatin1String(kRoleStudent);
    case MenuRule::Graders:
        // Graders and Administrators build on Managers, so a change to that rule reaches all
        // three.
        return MenuAllowed(MenuRule::Managers, roleCode) || roleCode == QLatin1String(kRoleTeacher);
    case MenuRule::Changers:
        return MayChangeData(roleCode);
    case MenuRule::Administrators:
        return MenuAllowed(MenuRule::Managers, roleCode) || roleCode == QLatin1String("3");
    case MenuRule::Readers:
        return MayReadMarks(roleCode);
    }
    // Reached only by a value outside the enumerators, which is refused.
    return false;
}

} // namespace qorvel
