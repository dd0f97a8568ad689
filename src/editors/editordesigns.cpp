// The ten record editors as data: what differs between them.

#include "editors/recordeditor.h"

#include "data/bank.h"
#include "data/people.h"

namespace qorvel {

namespace {

const QStringList kDifficulties{QStringLiteral("困难"), QStringLiteral("容易"),
                                QStringLiteral("一般")};

FieldDesign Line(const char* column, int top) {
    FieldDesign f;
    f.column = QString::fromUtf8(column);
    f.label = f.column + QLatin1Char(':');
    f.top = top;
    return f;
}

FieldDesign Key(const char* column, int top) {
    FieldDesign f = Line(column, top);
    f.disabled = true;
    return f;
}

FieldDesign Multi(const char* column, int top, int height, int width = 3375) {
    FieldDesign f = Line(column, top);
    f.multiLine = true;
    f.height = height;
    f.width = width;
    return f;
}

FieldDesign Mirror(const char* column, int top, int width, int height = 285) {
    FieldDesign f = Line(column, top);
    f.width = width;
    f.height = height;
    f.mirror = true;
    return f;
}

// comSection and comStep of a question editor, bound to 类型 and 难易度.
QList<ComboDesign> QuestionCombos(int sectionTop, int stepTop, int width = 3375) {
    ComboDesign section;
    section.name = QStringLiteral("comSection");
    section.column = QStringLiteral("类型");
    section.label = QStringLiteral("所属类型:");
    section.top = sectionTop;
    section.width = width;
    ComboDesign step;
    step.name = QStringLiteral("comStep");
    step.column = QStringLiteral("难易度");
    step.label = QStringLiteral("难易度:");
    step.top = stepTop;
    step.width = width;
    step.items = kDifficulties;
    return {section, step};
}

ComboDesign Unbound(const char* name, int top, const char* label = "") {
    ComboDesign c;
    c.name = QString::fromLatin1(name);
    c.top = top;
    c.label = QString::fromUtf8(label);
    return c;
}

EditorDesign Question(const char* kind, int width, int height, QRect grid,
                      QList<FieldDesign> fields, QList<ComboDesign> combos) {
    EditorDesign s;
    s.caption = QString::fromUtf8(kind);
    s.name = QStringLiteral("frm") + s.caption;
    s.width = width;
    s.height = height;
    s.sizable = false;
    s.query = &ForKind(sql::QuestionEditor, s.caption);
    s.gridName = QStringLiteral("GD");
    s.grid = grid;
    s.fields = std::move(fields);
    s.combos = std::move(combos);
    s.askDelete = true;
    return s;
}

EditorDesign Reference(const char* table, const char* key, const char* name, const Statement& query,
                       const char* gridName) {
    EditorDesign s;
    s.caption = QString::fromUtf8(table);
    s.name = QStringLiteral("frm") + s.caption;
    s.width = 5745;
    s.height = 2685;
    s.sizable = true;
    s.query = &query;
    s.gridName = QString::fromLatin1(gridName);
    s.grid = QRect(0, 700, 5765, 1300);
    s.fields = {Key(key, 60), Line(name, 380)};
    s.detachOnRefresh = true;
    s.keys = true;
    return s;
}

QList<EditorDesign> Build() {
    QList<EditorDesign> list;
    list << Question("选择题", 5955, 6345, QRect(120, 3600, 5535, 2055),
                     {Line("题目", 60), Multi("答案", 380, 885), Line("A", 1305), Line("B", 1620),
                      Line("C", 1935), Line("D", 2265), Key("ID", 2580)},
                     QuestionCombos(2880, 3240));
    list << Question(
        "计算题", 5835, 6510, QRect(120, 3120, 5535, 2775),
        {Line("题目", 60), Multi("答案", 380, 1125), Line("公式文档名", 1545), Key("ID", 1860)},
        QuestionCombos(2160, 2520));
    FieldDesign shortAnswer = Multi("答案", 720, 1695, 3495);
    shortAnswer.labelTop = 700;
    list << Question("简答题", 6255, 6945, QRect(120, 3480, 6015, 2775),
                     {Key("ID", 60), Line("题目", 380), shortAnswer},
                     QuestionCombos(2520, 2880, 3495));
    list << Question("设计题", 5850, 6675, QRect(120, 3960, 5535, 2055),
                     {Key("ID", 60), Line("题目", 380), Multi("答案", 700, 1710),
                      Line("答案文档名", 2580), Line("题目文档名", 2895)},
                     QuestionCombos(3240, 3600));
    list << Question("填空题", 5685, 7260, QRect(120, 4680, 5535, 1935),
                     {Key("ID", 60), Multi("题目", 380, 1605), Line("实际应填空数", 2025),
                      Line("K1", 2340), Line("K2", 2655), Line("K3", 2985), Line("K4", 3300),
                      Line("K5", 3615)},
                     QuestionCombos(3960, 4320));

    EditorDesign category = Reference("类型", "ID", "类型名称", sql::CategoryEditor, "GD");
    category.fields[0].greyLabel = true;
    category.askDelete = true;
    category.keys = false;
    category.glyphs = false;
    list << category;
    list << Reference("学校", "编号", "名称", sql::SchoolEditor, "grdDataGrid");
    list << Reference("班级", "编号", "名称", sql::ClassEditor, "grdDataGrid");

    EditorDesign teacher;
    teacher.name = QStringLiteral("frm教师");
    teacher.caption = QStringLiteral("教师");
    teacher.width = 5745;
    teacher.height = 3960;
    teacher.sizable = true;
    teacher.query = &sql::TeacherEditor;
    teacher.gridName = QStringLiteral("grdDataGrid");
    teacher.grid = QRect(0, 1980, 5765, 1300);
    FieldDesign teacherKey = Key("教师编号", 60);
    teacherKey.width = 3420;
    FieldDesign password = Line("教师口令", 380);
    password.password = true;
    teacher.fields = {teacherKey,
                      password,
                      Line("教师名称", 700),
                      Line("教师年龄", 1020),
                      Mirror("学校", 1340, 255),
                      Mirror("班级", 1660, 180)};
    teacher.combos = {Unbound("comSchool", 1320), Unbound("comClass", 1680)};
    teacher.detachOnRefresh = true;
    teacher.keys = true;
    teacher.hiddenGridColumns = {QStringLiteral("教师口令")};
    list << teacher;

    EditorDesign student;
    student.name = QStringLiteral("frm学生");
    student.caption = QStringLiteral("学生");
    student.width = 5745;
    student.height = 4485;
    student.sizable = true;
    student.query = &sql::StudentEditor;
    student.gridName = QStringLiteral("grdDataGrid");
    student.grid = QRect(0, 2340, 5760, 1545);
    student.fields = {Mirror("班级", 60, 180), Line("考号", 380),
                      Line("名称", 700),       Line("年龄", 1020),
                      Key("学生编号", 1340),   Mirror("学校", 1660, 105, 270)};
    student.combos = {Unbound("comClass", 0), Unbound("comSchool", 1680),
                      Unbound("comSection", 2040, "类型:")};
    student.detachOnRefresh = true;
    student.keys = true;
    list << student;
    return list;
}

} // namespace

const QList<EditorDesign>& EditorDesigns() {
    static const QList<EditorDesign> designs = Build();
    return designs;
}

const EditorDesign* FindEditorDesign(const QString& name) {
    for (const EditorDesign& s : EditorDesigns())
        if (s.name == name) return &s;
    return nullptr;
}

} // namespace qorvel
