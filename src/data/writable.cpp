#include "data/writable.h"

#include "data/query.h"
#include "data/sqlutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qorvel {

namespace sql {

const Statement ServerWriteRights{
    "writable.serverRights",
    {},
    u"SELECT current_setting('transaction_read_only') = 'on', "
    u"has_table_privilege('\"试卷Log\"', 'INSERT'), has_table_privilege('\"试卷Log\"', 'UPDATE'), "
    u"current_user"};

const Statement ServerRoomWriteRights{
    "writable.serverRoomRights",
    {},
    u"SELECT current_setting('transaction_read_only') = 'on', "
    u"coalesce(has_function_privilege(to_regprocedure('qorvel_room_sign_in(text, text)'), "
    u"'EXECUTE'), false), "
    u"coalesce(has_function_privilege(to_regprocedure('qorvel_room_exam_start(text, text, "
    u"bigint)'), "
    u"'EXECUTE'), false), "
    u"coalesce(has_function_privilege("
    u"to_regprocedure('qorvel_room_store_answer(text, text, text, bigint, text)'), 'EXECUTE'), "
    u"false), "
    u"current_user"};

} // namespace sql

namespace {

QString SystemReason(int code) {
    return QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

QString DatabaseFileWriteProblem(const QString& path) {
    const QFileInfo info(path);
    // The effective user decides, as it does for the writes themselves.
    if (::faccessat(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), W_OK,
                    AT_EACCESS) != 0) {
        const int code = errno;
        if (code == EROFS)
            return QStringLiteral("文件所在的磁盘或共享是只读的") + SystemReason(code);
        if (code == EACCES || code == EPERM)
            return QStringLiteral("文件是只读的,或当前用户没有写入它的权限") + SystemReason(code);
        return QStringLiteral("无法写入文件") + SystemReason(code);
    }
    // Every write makes its journal beside the file: a folder that takes no
    // new file refuses every write, however writable the file is. A file is
    // really made there, since a share's rights are the server's to say.
    const QString folder = info.absolutePath();
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.qorvel-write-test-XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        const QString where = QDir::toNativeSeparators(folder);
        if (code == EROFS)
            return QStringLiteral("文件夹 %1 所在的磁盘或共享是只读的").arg(where) +
                   SystemReason(code);
        return QStringLiteral("文件夹 %1 不允许当前用户新建文件,而每次写入都要在那里建日志文件")
                   .arg(where) +
               SystemReason(code);
    }
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}

QString ServerWriteProblem(const QSqlDatabase& db) {
    Query q(db, sql::ServerWriteRights);
    q.exec();
    if (!q.next()) return {};
    const bool readOnly = q.value(0).toBool();
    const bool insert = q.value(1).toBool();
    const bool update = q.value(2).toBool();
    const QString user = q.value(3).toString();
    q.finish();
    if (readOnly)
        return QStringLiteral(
            "服务器只允许读取(只读的备用服务器,或 default_transaction_read_only)");
    if (!insert || !update)
        return QStringLiteral("服务器用户 %1 没有写入表 试卷Log 的权限").arg(user);
    return {};
}

QString ServerRoomWriteProblem(const QSqlDatabase& db) {
    Query q(db, sql::ServerRoomWriteRights);
    q.exec();
    if (!q.next()) return {};
    const bool readOnly = q.value(0).toBool();
    const bool signIn = q.value(1).toBool();
    const bool clock = q.value(2).toBool();
    const bool store = q.value(3).toBool();
    const QString user = q.value(4).toString();
    q.finish();
    if (readOnly)
        return QStringLiteral(
            "服务器只允许读取(只读的备用服务器,或 default_transaction_read_only)");
    if (!signIn || !clock || !store)
        return QStringLiteral(
                   "考场角色 %1 没有执行考生登录、考试计时或保存答案的函数 (qorvel_room_*) 的权限")
            .arg(user);
    return {};
}

} // namespace qorvel
