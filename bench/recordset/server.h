#pragma once
// The server's figures of bench_recordset (--server).

#include <QString>

// Prints them; the exit status of the program.
int ServerFigures(const QString& conninfo, int rows);
