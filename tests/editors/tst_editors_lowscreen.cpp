// The record editors on a small screen at a large scale (1280 x 800 at
// 192 dpi): every window fits, and nothing in it overlaps.

#include "app/forms.h"
#include "editors/recordeditor.h"
#include "editors/register.h"
#include "support/testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;

class TestEditorsLowScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        RegisterEditorWindows();
        // Fails early if the screen described in main was not taken up; otherwise fits could pass
        // on a larger screen without testing a small one.
        QCOMPARE(QApplication::primaryScreen()->availableGeometry().height(), 800);
        QCOMPARE(QApplication::primaryScreen()->logicalDotsPerInch(), 192.0);
    }

    void fits_data() {
        QTest::addColumn<QString>("name");
        for (const EditorDesign& s : EditorDesigns())
            QTest::newRow(qPrintable(s.name)) << s.name;
    }
    void fits() {
        QFETCH(QString, name);
        test::TestEnv env;
        auto* w = qobject_cast<RecordEditor*>(ShowForm(name));
        QVERIFY(w);
        const QRect area = QApplication::primaryScreen()->availableGeometry();
        // The whole frame, title bar included, must lie inside the screen. The failure text mixes
        // two measures: x() and y() give the frame's corner, while width() and height() leave the
        // frame out.
        QVERIFY2(area.contains(w->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(w->x())
                                                                   .arg(w->y())
                                                                   .arg(w->width())
                                                                   .arg(w->height())));
        // The grid still shows a row, and no box lies over another or over the grid.
        QVERIFY(w->grid()->height() > w->grid()->verticalHeader()->defaultSectionSize());
        QList<QWidget*> boxes;
        for (int i = 0; i < w->design().fields.size(); ++i)
            if (!w->field(i)->isHidden()) boxes << w->field(i);
        for (const ComboDesign& c : w->design().combos)
            boxes << w->combo(c.name);
        boxes << w->grid();
        // geometry() is relative to the parent widget, so the comparison means something only
        // while the boxes share one parent. A box always intersects itself, hence a == b. Touching
        // edges pass: columns 0-99 and 100-199 share no pixel.
        for (QWidget* a : boxes)
            for (QWidget* b : boxes)
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + QLatin1Char('/') + b->objectName()));
        for (QWidget* box : boxes)
            if (auto* text = qobject_cast<QPlainTextEdit*>(box))
                QVERIFY(text->height() >= 3 * text->fontMetrics().lineSpacing());
        w->close();
    }
};

int main(int argc, char** argv) {
    // The offscreen platform with one screen of 1280 x 800 at 192 dpi.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    // Equal logicalDpi and logicalBaseDpi give a scale factor of 192 / 192 = 1, so the screen
    // keeps its height of 800 at 192 dpi; a base of 96 would give a factor of 2 and leave 400.
    file.write(R"({"screens":[{"name":"low","x":0,"y":0,"width":1280,"height":800,)"
               R"("logicalDpi":192,"logicalBaseDpi":192,"dpr":1}]})");
    file.close();
    // QApplication picks its platform plugin while it is constructed, so the file has to be
    // written and closed, and this variable set, before that.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestEditorsLowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editors_lowscreen.moc"
