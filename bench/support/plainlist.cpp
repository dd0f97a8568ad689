/*
 * Keeps one read-only SQLite connection for the object's lifetime and turns each catalogue row
 * into a tree item; refill() gets its data from rows(), which prepares and steps a fresh statement
 * on each call.
 */
#include "support/plainlist.h"

#include <QPainter>
#include <QPixmap>
#include <QTreeWidgetItem>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// SQLite counts bytes and QString counts UTF-16 units, hence the halving: 学生 is 4 bytes, length 2.
// A NULL column gives an empty string.
QString Text(sqlite3_stmt* st, int column) {
    return QString(static_cast<const QChar*>(sqlite3_column_text16(st, column)),
                   sqlite3_column_bytes16(st, column) / 2);
}

} // namespace

PlainPaperList::PlainPaperList(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    m_list.setColumnCount(2);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setBrush(Qt::white);
    p.drawRect(2, 0, 12, 15);
    // Painting has to end before the icon copies the pixmap.
    p.end();
    m_icon = QIcon(pm);
}

PlainPaperList::~PlainPaperList() {
    sqlite3_close(m_db);
}

QList<std::pair<QString, QString>> PlainPaperList::rows() {
    QList<std::pair<QString, QString>> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT 试卷名称, 类型 FROM 试卷目录 ORDER BY 试卷名称, 类型", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.append({Text(st, 0), Text(st, 1)});
    sqlite3_finalize(st);
    return out;
}

int PlainPaperList::refill() {
    m_list.clear();
    QList<QTreeWidgetItem*> items;
    for (const auto& [name, kind] : rows()) {
        auto* item = new QTreeWidgetItem(QStringList{name, kind});
        item->setIcon(0, m_icon);
        items.append(item);
    }
    // The tree owns the items from here on; clear() deletes them at the next refill.
    m_list.addTopLevelItems(items);
    return int(items.size());
}
