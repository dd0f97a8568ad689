/*
 * Checks a zip archive starting from its end: the end record locates the central directory, the
 * directory yields one Entry per part, and CheckEntry follows each entry to its local header and
 * reads its data through. Sizes, CRC and method are taken from the directory; the local header
 * only tells where the data begins. The first problem found ends the check and is returned as
 * text, empty text meaning none. Entry data moves through 64 KB buffers, while the directory is
 * read whole.
 */
#include "exchange/archive.h"

#include <QFile>
#include <QXmlStreamReader>

#include <zlib.h>

namespace qorvel::exchange {

namespace {

// Inflating stops here: a part this large is no workbook anyone made by hand,
// and a small file that inflates to it is made to exhaust the reader.
constexpr qint64 kMaxInflated = qint64(2) << 30;

// Zip numbers are little-endian. Building them byte by byte works at any alignment and on any
// host: 50 4B gives 0x4B50. The caller makes sure the bytes are there.
quint32 U16(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8;
}
quint32 U32(const uchar* p) {
    return U16(p) | U16(p + 2) << 16;
}

// One record of the central directory. Sizes and offsets are 32-bit in the file but kept as
// qint64, so sums made from them do not wrap.
struct Entry {
    QString name;
    quint32 method = 0;
    quint32 crc = 0;
    qint64 compressed = 0;
    qint64 size = 0;
    qint64 localHeader = 0;
};

bool IsXmlPart(const QString& name) {
    return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
}

// Inflates (or copies) one entry, feeding an XML reader when it is a part.
QString CheckEntry(QFile& file, const Entry& e) {
    if (!file.seek(e.localHeader)) return QStringLiteral("目录指向文件之外");
    const QByteArray local = file.read(30);
    if (local.size() < 30 || U32(reinterpret_cast<const uchar*>(local.constData())) != 0x04034b50)
        return QStringLiteral("条目头已损坏");
    const auto* l = reinterpret_cast<const uchar*>(local.constData());
    // The data follows the 30 fixed bytes, the name and the extra field. The lengths are taken
    // from the local header because its extra field may differ from the directory's. With an
    // 11-byte name and no extra field, the data starts 41 bytes after the header.
    if (!file.seek(e.localHeader + 30 + U16(l + 26) + U16(l + 28)))
        return QStringLiteral("条目不完整");
    if (e.method != 0 && e.method != 8) return {}; // not ours to judge
    const bool xml = IsXmlPart(e.name);
    QXmlStreamReader reader;
    z_stream z{};
    // Negative window bits mean raw deflate, without the zlib header, which is how zip stores it.
    // From here to inflateEnd failures go into problem instead of returning, so the inflater is
    // always released.
    if (e.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) return QStringLiteral("无法解压");
    quint32 crc = crc32(0, nullptr, 0);
    qint64 left = e.compressed;
    qint64 inflated = 0;
    QString problem;
    // Stored data has no end marker of its own, so it counts as ended from the start; deflated
    // data ends at Z_STREAM_END.
    bool ended = e.method == 0;
    QByteArray out(1 << 16, Qt::Uninitialized);
    // Takes each piece of plain content: updates the CRC and the count and, for an XML part,
    // parses as far as the bytes reach. A premature end is no error here, since the reader resumes
    // when the next piece is added.
    auto take = [&](const char* data, qsizetype n) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        inflated += n;
        if (!xml) return;
        reader.addData(QByteArray(data, n));
        while (!reader.atEnd() && problem.isEmpty()) {
            reader.readNext();
            if (reader.hasError() &&
                reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                problem = QStringLiteral("XML 有误(第 %1 行): %2")
                              .arg(reader.lineNumber())
                              .arg(reader.errorString());
        }
    };
    while (left > 0 && problem.isEmpty()) {
        const QByteArray in = file.read(std::min<qint64>(left, 1 << 16));
        if (in.isEmpty()) {
            problem = QStringLiteral("条目不完整");
            break;
        }
        left -= in.size();
        if (e.method == 0) {
            take(in.constData(), in.size());
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = static_cast<uInt>(in.size());
        // One input piece may inflate to many output buffers, so it is offered again until used
        // up. Z_BUF_ERROR only means no progress was possible this time.
        while (z.avail_in > 0 && !ended && problem.isEmpty()) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                problem = QStringLiteral("压缩数据已损坏");
                break;
            }
            // avail_out is the room left over: with 15,536 of 65,536 bytes still free, 50,000 were
            // produced.
            take(out.constData(), out.size() - z.avail_out);
            if (rc == Z_STREAM_END) ended = true;
            // Tested after every buffer, so the count passes the limit by at most 64 KB.
            if (inflated > kMaxInflated) problem = QStringLiteral("解压后过大");
        }
    }
    if (e.method == 8) {
        // The last output may still sit in the inflater.
        while (problem.isEmpty() && !ended) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            // No input is left now. A full buffer means more may follow, so the loop goes round
            // again; spare room without the stream's end means the compressed data was cut short.
            const int rc = inflate(&z, Z_FINISH);
            take(out.constData(), out.size() - z.avail_out);
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                problem = QStringLiteral("压缩数据已损坏");
            else if (z.avail_out != 0)
                problem = QStringLiteral("条目不完整");
        }
        inflateEnd(&z);
    }
    if (!problem.isEmpty()) return problem;
    if (crc != e.crc || inflated != e.size) return QStringLiteral("内容与校验值不符");
    if (xml) {
        // With all bytes delivered, a premature end that take() let pass is now a real one.
        if (reader.hasError())
            return QStringLiteral("XML 不完整(第 %1 行)").arg(reader.lineNumber());
        if (!reader.atEnd() || inflated == 0) return QStringLiteral("XML 不完整");
    }
    return {};
}

} // namespace

QString ArchiveProblem(const QString& path, bool* notZip) {
    if (notZip) *notZip = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    const qint64 size = file.size();
    // The end record sits in the last 22 bytes plus a comment of up to 64 KB.
    const qint64 tail = std::min<qint64>(size, 22 + 0xFFFF);
    // The file may be shorter than an end record; the search below then has no place to start and
    // the file counts as no zip.
    file.seek(size - tail);
    const QByteArray end = file.read(tail);
    qsizetype at = -1;
    // Searching backwards finds the last signature in the file. The record has 22 fixed bytes, so
    // without a comment a 100-byte archive matches at once, at 78.
    for (qsizetype i = end.size() - 22; i >= 0; --i)
        if (U32(reinterpret_cast<const uchar*>(end.constData()) + i) == 0x06054b50) {
            at = i;
            break;
        }
    if (at < 0) {
        if (notZip) *notZip = true;
        return QStringLiteral("不是 zip 压缩包");
    }
    const auto* eocd = reinterpret_cast<const uchar*>(end.constData()) + at;
    const quint32 entries = U16(eocd + 10);
    const qint64 dirSize = U32(eocd + 12);
    const qint64 dirOffset = U32(eocd + 16);
    // A zip64 archive (over 4 GB or 65,535 entries) is left to the office.
    if (entries == 0xFFFF || dirOffset == 0xFFFFFFFF) return {};
    if (dirOffset + dirSize > size || !file.seek(dirOffset))
        return QStringLiteral("目录已损坏(文件可能不完整)");
    const QByteArray dir = file.read(dirSize);
    if (dir.size() != dirSize) return QStringLiteral("目录已损坏(文件可能不完整)");
    QVector<Entry> list;
    qsizetype p = 0;
    for (quint32 i = 0; i < entries; ++i) {
        const auto* c = reinterpret_cast<const uchar*>(dir.constData()) + p;
        // The bound is tested before U32 reads anything. It also catches a p that the previous
        // record's lengths carried past the end.
        if (p + 46 > dir.size() || U32(c) != 0x02014b50) return QStringLiteral("目录已损坏");
        Entry e;
        e.method = U16(c + 10);
        e.crc = U32(c + 16);
        e.compressed = U32(c + 20);
        e.size = U32(c + 24);
        const quint32 nameLength = U16(c + 28);
        e.localHeader = U32(c + 42);
        if (p + 46 + nameLength > dir.size()) return QStringLiteral("目录已损坏");
        e.name = QString::fromUtf8(dir.constData() + p + 46, nameLength);
        // A record is 46 fixed bytes, then name, extra field and comment: an 11-byte name alone
        // moves p by 57.
        p += 46 + nameLength + U16(c + 30) + U16(c + 32);
        list.append(e);
    }
    for (const Entry& e : std::as_const(list)) {
        // A name ending in a slash is a folder, which has no content to check.
        if (e.name.endsWith(QLatin1Char('/'))) continue;
        const QString problem = CheckEntry(file, e);
        if (!problem.isEmpty()) return e.name + QStringLiteral(": ") + problem;
    }
    return {};
}

} // namespace qorvel::exchange
