#pragma once
// frm教师 (TeacherEditor) and frm学生 (StudentEditor): the record editor
// with school and class chosen by name in combo boxes over narrow mirror
// boxes; teachers have a password box, students a category box and the
// exam-number checks.

#include "editors/recordeditor.h"

namespace qorvel {

// What the two share: the mirror boxes under comSchool and comClass, and
// SetUpWindow run again by 添加.
class PeopleEditor : public RecordEditor {
    Q_OBJECT
public:
    PeopleEditor(EditorDesign design, int schoolBox, int classBox);

protected:
    void afterLoad() override;
    void afterAdd() override;
    void fieldChanged() override;
    // Before 添加 refills the lists.
    virtual void beforeSetUpAgain() {}
    // A combo's text put there by the program, not the user.
    bool m_showing = false;

private:
    void chosen(QComboBox* combo, int box, const QString& column);
    int m_schoolBox;
    int m_classBox;
};

class TeacherEditor : public PeopleEditor {
    Q_OBJECT
public:
    TeacherEditor();

protected:
    void afterMove() override;
    void afterAdd() override;
    void beforeUpdate() override;
    void afterUpdate() override;
};

class StudentEditor : public PeopleEditor {
    Q_OBJECT
public:
    StudentEditor();

protected:
    void afterLoad() override;
    void afterMove() override;
    void beforeSetUpAgain() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCategory();
    void checkExamNumber();
    bool m_checking = false;
};

} // namespace qorvel
