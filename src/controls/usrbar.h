#pragma once
// usrBar: the program's edit toolbar, six buttons in one row (新增, 编辑,
// 删除, 保存, 取消, 关闭) switching between an idle and an editing layout.
// Each button raises its event before the toolbar changes its buttons, so the
// holder may call SaveStatic or AddNewEnable from its handler.

#include <QWidget>

#include <functional>

class QPushButton;

namespace qorvel {

class UsrBar : public QWidget {
    Q_OBJECT
public:
    enum State { Idle = 0, Adding = 1, Editing = 2 };
    explicit UsrBar(QWidget* parent = nullptr);

    // Delete confirmation: true at once for an empty name, otherwise true
    // unless the answer to "您确定要删除 name 的信息?" is No.
    bool DelInfo(const QString& name);
    void SaveStatic(bool succeeded) { m_saved = succeeded; }
    [[nodiscard]] int CurrentSate() const { return m_state; }
    // From now on 新增 raises AddNew once more and then disables itself.
    void AddNewEnable() { m_singleAdd = true; }

    QPushButton* IsBAddNew;
    QPushButton* IsBEdit;
    QPushButton* IsBDelData;
    QPushButton* IsBSave;
    QPushButton* IsBCancel;
    QPushButton* IsBClose;

    // Caption decoration run when a toolbar is shown (the window library
    // installs it; controls know no windows).
    static void SetDecorator(std::function<void()> decorate);

Q_SIGNALS:
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addNewClick();
    void editClick();
    void delDataClick();
    void saveClick();
    void cancelClick();
    void closeClick();
    void idleLayout();
    int m_state = Idle;
    bool m_saved = false;
    bool m_singleAdd = false;
};

} // namespace qorvel
