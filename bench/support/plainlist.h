#pragma once
// The main window's paper list made the plainest way, as the baseline of what
// the program does: the catalogue 试卷目录 read with plain sqlite3 calls, each
// value made a QString, and one item a paper (name, category, an icon)
// handed to a bare QTreeWidget in one go.

#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeWidget>

#include <utility>

struct sqlite3;

class PlainPaperList {
public:
    explicit PlainPaperList(const QString& path);
    ~PlainPaperList();
    PlainPaperList(const PlainPaperList&) = delete;
    PlainPaperList& operator=(const PlainPaperList&) = delete;

    // The catalogue's rows, in the list's order.
    QList<std::pair<QString, QString>> rows();
    // Empties the list and fills it again with those rows; how many it lists.
    int refill();

private:
    sqlite3* m_db = nullptr;
    QTreeWidget m_list;
    QIcon m_icon;
};
