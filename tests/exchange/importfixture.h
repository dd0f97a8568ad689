#pragma once
// What the import tests share: a test database with its connection, a folder
// for the files a case writes, and plans made from those files.

#include "data/currentdb.h"
#include "exchange/importer.h"
#include "papers/writer/libreoffice.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace qorvel::test {

inline bool HaveOffice() {
    return !LibreOfficeWriter::defaultProgram().isEmpty();
}

inline QStringList Refusals(const exchange::ImportPlan& plan) {
    QStringList out;
    for (const exchange::Refusal& r : plan.refused)
        out << exchange::DescribeRefusal(r);
    return out;
}

class ImportFixture : public QObject {
protected:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<exchange::CurrentDbConnection> db;
    QTemporaryDir out;

    // Called by each test class's init and cleanup.
    void open() {
        env = std::make_unique<TestEnv>();
        db = std::make_unique<exchange::CurrentDbConnection>();
        QVERIFY(out.isValid());
    }
    void close() {
        db.reset();
        env.reset();
    }

    QString file(const QString& name) { return out.filePath(name); }
    void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    exchange::ImportPlan plan(exchange::Target target, const QString& path) {
        return exchange::PlanImport(target, exchange::ReadWorkbook(path),
                                    exchange::LoadExisting(*db, target));
    }
};

} // namespace qorvel::test
