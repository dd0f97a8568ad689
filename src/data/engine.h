#pragma once
// Fetching whole results straight from the SQLite handle behind a QSQLITE
// connection: the same values QSqlQuery gives, without its per-value cost.
// Used only when the program and the Qt driver share one SQLite library;
// otherwise Available() is false and callers use QSqlQuery.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>

namespace qorvel::engine {

[[nodiscard]] bool Available(const QSqlDatabase& db);
// Tests run the record sets once more through QSqlQuery.
void SetDisabledForTesting(bool disabled);

// Takes the values of a result row by row, each as QSqlQuery would give it;
// a text comes as its characters, so the receiver need not make a string.
class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void text(const QChar* chars, qsizetype size) = 0;
    virtual void value(const QVariant& v) = 0; // every other kind of value
    // A text as UTF-8 (the server's form); by default made a string first.
    virtual void utf8(const char* bytes, qsizetype size) {
        const QString s = QString::fromUtf8(bytes, size);
        text(s.constData(), s.size());
    }
};

// Runs sql with params bound in order. With withRowid the first result column
// goes into rowids and the others into cells (row-major); names lists the
// columns that went into cells. Throws DbError (busy when locked).
void Fetch(const QSqlDatabase& db, const QString& sql, const QVariantList& params, bool withRowid,
           QStringList& names, CellSink& cells, QVector<qint64>& rowids);

// Replaces the busy timeout by a handler that waits up to timeoutMs in short,
// jittered steps. False (the plain timeout stays) when the handle is not ours.
bool InstallFairBusyHandler(const QSqlDatabase& db, int timeoutMs);
// Called (on the waiting thread) once a statement has waited half a second
// for another desktop's lock, so the user can be shown that the program waits.
void SetLongWaitObserver(std::function<void()> observer);

// While one lives, a busy wait on db's connection is for beginning a write
// transaction (BEGIN IMMEDIATE): it may wait out another desktop's write lock
// by looking at it instead of trying again and again. Readers must not: they
// are only held up by a commit, not by a whole write transaction. Desktops
// that have to wait to begin take turns in the order they asked (a queue of
// locks on the file, see engine.cpp); one that finds others queued waits for
// its turn here, before it tries.
class BeginScope {
public:
    explicit BeginScope(const QSqlDatabase& db);
    ~BeginScope();
    BeginScope(const BeginScope&) = delete;
    BeginScope& operator=(const BeginScope&) = delete;

private:
    void* m_wait = nullptr; // the connection's waiting state
};

// Whether desktops waiting to write through db's connection take turns.
[[nodiscard]] bool TakesTurns(const QSqlDatabase& db);

// Where the turns lie in the database file: offsets of the door and its mark,
// of the ring of slots and of their marks, in the page SQLite keeps for its own locks.
// Tests that play another desktop lock these bytes.
namespace turns {
inline constexpr long long kDoor = 0x40000000LL + 1040;
inline constexpr long long kDoorMark = kDoor + 1;
inline constexpr long long kSlots = 0x40000000LL + 1536;
inline constexpr int kRing = 1024;
inline constexpr long long kMarks = kSlots + kRing;
} // namespace turns

// The moments of a turn, told to the observer tests install: the write is
// asked for; the door is held; the slot is taken; nobody waits before it; the
// write has begun (its slot not yet given back); a stuck slot or door has
// been passed over after waiting it out.
enum class TurnMoment { Asking, InDoor, Queued, NextInTurn, Begun, PassedOver };
void SetTurnObserverForTesting(std::function<void(TurnMoment)> observer);
// How connections opened from now on wait for their turn: as suits the file
// system, by looking (as on a network share) even on this machine's disks,
// or without turns.
enum class TurnWaiting { Auto, Polling, Off };
void SetTurnWaitingForTesting(TurnWaiting waiting);

// Finalizes the statements kept for a connection (before it closes).
void Forget(const QString& connectionName);

} // namespace qorvel::engine
