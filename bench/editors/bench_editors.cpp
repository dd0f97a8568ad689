// Opening frm选择题 over a 30,000-question table until its first row is
// shown, against opening and walking the same record set alone; scrolling
// the grid to the end; and the memory the open window adds to its record
// set's own. Runs on Qt's offscreen platform unless told otherwise.
//
//   bench_editors [rows]

#include "app/forms.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "editors/recordeditor.h"
#include "editors/register.h"
#include "support/figures.h"
#include "support/questionbank.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorvel;

using qorvel::bench::Median;
using qorvel::bench::Ms;

namespace {

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int rows = args.isEmpty() ? 30000 : std::max(1, args.first().toInt());

    QTemporaryDir dir;
    SetAppFolderForTesting(dir.path());
    qorvel::bench::FillChoiceQuestions(AppFolder() + QStringLiteral("Data.mdb"), rows);
    RegisterEditorWindows();
    const QString name = QStringLiteral("frm选择题");
    const QString sql = FindEditorDesign(name)->query->text(false);

    qint64 checksum = 0;
    const auto recordSetAlone = [&] { checksum += qorvel::bench::OpenAndWalk(sql); };
    // Until the first row is drawn: load step, show, one round of painting.
    RecordEditor* shown = nullptr;
    const auto openEditor = [&] {
        shown = qobject_cast<RecordEditor*>(ShowForm(name));
        QCoreApplication::processEvents();
        shown->grid()->viewport()->repaint();
        checksum += shown->fieldText(0).size();
    };
    const auto closeEditor = [&] {
        DestroyAllForms();
        QCoreApplication::processEvents();
    };

    recordSetAlone(); // warm-up: file cache, allocator
    openEditor();
    closeEditor();
    const int runs = 9;
    std::vector<double> tSet, tEditor, tScroll;
    for (int r = 0; r < runs; ++r) {
        tSet.push_back(Ms(recordSetAlone));
        tEditor.push_back(Ms(openEditor));
        tScroll.push_back(Ms([&] {
            QScrollBar* bar = shown->grid()->verticalScrollBar();
            for (int step = 1; step <= 20; ++step) {
                bar->setValue(bar->maximum() * step / 20);
                shown->grid()->viewport()->repaint();
            }
        }));
        closeEditor();
    }
    const double setMs = Median(tSet);
    const double editorMs = Median(tEditor);
    const double scrollMs = Median(tScroll) / 20.0;

    // Memory: the record set alone, then the whole open window.
    malloc_trim(0);
    size_t before = HeapInUse();
    auto held = CurrentDb().OpenRecordset(sql);
    const qint64 setBytes = static_cast<qint64>(HeapInUse()) - static_cast<qint64>(before);
    held.reset();
    malloc_trim(0);
    before = HeapInUse();
    openEditor();
    const qint64 editorBytes = static_cast<qint64>(HeapInUse()) - static_cast<qint64>(before);
    closeEditor();

    std::printf("rows: %d (选择题, the editor's query)\n", rows);
    std::printf("record set alone, open + walk:      %8.1f ms\n", setMs);
    std::printf("frm选择题 open until first row shown: %8.1f ms\n", editorMs);
    std::printf("ratio editor / record set:          %8.2f\n", editorMs / setMs);
    std::printf("grid scroll, one jump + repaint:    %8.2f ms\n", scrollMs);
    std::printf("memory of the record set alone:     %8.1f MB\n", setBytes / 1048576.0);
    std::printf("memory of the open editor:          %8.1f MB\n", editorBytes / 1048576.0);
    std::printf("added by the window:                %8.1f MB\n",
                (editorBytes - setBytes) / 1048576.0);
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    return 0;
}
