/*
 * Fills a freshly made database with a small demo school and writes the attachments some of its
 * questions name. The static tables hold the question texts; a row's position in its table decides
 * its level, its category and the ID by which the papers refer to it. All rows go in within one
 * transaction, lookup lists first, then people, questions and papers. The attachment files follow
 * after the commit, so a rolled-back fill writes none of them.
 */
#include "data/sample.h"

#include "base/password.h"
#include "data/bank.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/query.h"
#include "data/sqlutil.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace qorvel {

// Demo sign-in (see SampleFacts):
//   teachers  王老师 / wang2026, 李老师 / li2026, 张老师 / zhang2026
//   students  exam numbers 100120060001 ... 100120060012; a student's password
//             is the exam number without its first four characters
//             (100120060001 -> 20060001). 100120060012 has no category and
//             is offered only the paper for "全部".

namespace {

// CategoryOf and the student loop index this list with 0 to 2, so it needs at least three entries.
// The second one must stay spelled like the category of the second paper below.
const QStringList kCategories{QStringLiteral("计算机应用"), QStringLiteral("软件工程"),
                              QStringLiteral("网络技术")};
const QStringList kLevels{QStringLiteral("困难"), QStringLiteral("容易"), QStringLiteral("一般")};

// The values go in by position, so each list below must keep the order of its statement's
// parameters.
void Exec(QSqlDatabase& db, const Statement& statement, const QVariantList& params = {}) {
    Query(db, statement).exec(params);
}

// An existing file of that name is replaced. A file that can't be opened ends the fill with a
// DbError, though the rows are committed by then.
void WriteDoc(const QString& folder, const QString& name, const QByteArray& content) {
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DbError(QStringLiteral("无法写入附件 ") + f.fileName());
    f.write(content);
}

// ASCII characters are copied as they are, so the text must hold no backslash or brace, which RTF
// would read as control characters.
QByteArray Rtf(const QString& text) {
    // Plain RTF with every non-ASCII character as a Unicode escape.
    QByteArray out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 SimSun;}}\\f0\\fs24 ";
    for (const QChar c : text) {
        // The space after \par ends the control word and isn't shown as text.
        if (c == QLatin1Char('\n'))
            out += "\\par ";
        else if (c.unicode() < 128)
            out += static_cast<char>(c.unicode());
        else
            out += "\\u" + QByteArray::number(static_cast<qint16>(c.unicode())) + "?";
    }
    out += "}";
    return out;
}

// The answer is the letter of the right option, not its text: decimal 10 has "1010" as option a,
// so its answer is "A".
struct Choice {
    const char* text;
    const char* a;
    const char* b;
    const char* c;
    const char* d;
    const char* answer;
};

// Row index plus one becomes the question's ID, in this and the other question tables. A row put
// in the middle would shift the later IDs, and the papers would then point at other questions.
// Even a row added at the end moves the category borders.
const Choice kChoices[] = {
    {"计算机中用来表示存储容量的基本单位是", "位", "字节", "字", "页", "B"},
    {"下列设备中属于输入设备的是", "显示器", "打印机", "键盘", "音箱", "C"},
    {"十进制数 10 用二进制表示为", "1010", "1001", "1100", "0110", "A"},
    {"CPU 的中文名称是", "中央处理器", "存储器", "控制台", "运算器", "A"},
    {"下列软件中属于操作系统的是", "Word", "Linux", "Excel", "Photoshop", "B"},
    {"在关系数据库中,用来唯一标识一条记录的是", "外键", "索引", "主键", "视图", "C"},
    {"软件生命周期中最先进行的阶段是", "编码", "测试", "需求分析", "维护", "C"},
    {"面向对象方法中,把数据和操作封装在一起的是", "类", "函数", "变量", "模块", "A"},
    {"下列测试方法中不需要了解程序内部结构的是", "白盒测试", "黑盒测试", "路径测试", "语句覆盖",
     "B"},
    {"版本控制工具 Git 中用来提交修改的命令是", "git push", "git commit", "git clone", "git init",
     "B"},
    {"IP 地址 192.168.1.1 属于", "A 类地址", "B 类地址", "C 类地址", "D 类地址", "C"},
    {"HTTP 协议默认使用的端口号是", "21", "25", "80", "110", "C"},
    {"OSI 参考模型共有几层", "5", "6", "7", "8", "C"},
    {"用于将域名解析为 IP 地址的服务是", "DHCP", "DNS", "FTP", "SMTP", "B"},
    {"下列传输介质中抗干扰能力最强的是", "双绞线", "同轴电缆", "光纤", "无线电", "C"},
    {"在 Excel 中求一组数据平均值的函数是", "SUM", "AVERAGE", "MAX", "COUNT", "B"},
    {"快捷键 Ctrl+C 的作用是", "粘贴", "剪切", "复制", "撤销", "C"},
    {"下列排序算法中平均时间复杂度为 O(n log n) 的是", "冒泡排序", "插入排序", "快速排序",
     "选择排序", "C"},
};

// The blanks field must equal both the number of ____ gaps in the text and the number of answers
// in k, which stand in gap order. Slots of k without an initializer are null pointers.
struct Fill {
    const char* text;
    int blanks;
    const char* k[5];
};

const Fill kFills[] = {
    {"计算机硬件由运算器、控制器、____、输入设备和输出设备五部分组成。", 1, {"存储器"}},
    {"1 KB 等于 ____ 字节。", 1, {"1024"}},
    {"二进制数 1111 转换为十进制是 ____。", 1, {"15"}},
    {"计算机病毒是一种人为编制的 ____。", 1, {"程序"}},
    {"常用的图形用户界面操作系统有 ____ 和 ____。", 2, {"Windows", "Linux"}},
    {"数据库管理系统的英文缩写是 ____。", 1, {"DBMS"}},
    {"软件工程的三要素是方法、____ 和 ____。", 2, {"工具", "过程"}},
    {"瀑布模型把软件开发分为需求、设计、____、测试和维护等阶段。", 1, {"编码"}},
    {"UML 中描述系统功能的图是 ____ 图。", 1, {"用例"}},
    {"单元测试通常由 ____ 完成。", 1, {"开发人员"}},
    {"TCP/IP 模型的四层是网络接口层、____、传输层和 ____。", 2, {"网际层", "应用层"}},
    {"IPv4 地址由 ____ 位二进制数组成。", 1, {"32"}},
    {"局域网的英文缩写是 ____,广域网的英文缩写是 ____。", 2, {"LAN", "WAN"}},
    {"子网掩码 255.255.255.0 对应的前缀长度是 ____。", 1, {"24"}},
    {"在浏览器中访问网页使用的协议是 ____ 或 ____。", 2, {"HTTP", "HTTPS"}},
    {"队列的特点是 ____,栈的特点是 ____。", 2, {"先进先出", "后进先出"}},
    {"一个字节由 ____ 个二进制位组成。", 1, {"8"}},
};

struct Text {
    const char* text;
    const char* answer;
};

// Rows 0, 3 and 9 get an attachment by index in CreateSampleData, so their places here matter
// twice.
const Text kDesigns[] = {
    {"设计一个学生成绩管理系统的数据库,给出主要的表和字段。",
     "至少包括学生表、课程表、成绩表;成绩表以学号和课程号为键。"},
    {"为图书馆设计借书流程,画出流程图并说明各步骤。", "读者登记、查询图书、借出登记、到期归还。"},
    {"设计一个简单的个人网站首页布局,说明各区域的作用。", "页眉、导航、内容区、侧栏、页脚。"},
    {"根据附件中的需求说明,设计一个在线考试系统的模块划分。",
     "用户管理、题库管理、组卷、考试、阅卷。"},
    {"设计一个计算器程序的用户界面,说明按钮的布局。", "数字键盘居中,运算符在右侧,结果在上方。"},
    {"设计一个登录模块,要求密码错误三次后锁定。", "记录失败次数,达到三次后禁止登录一段时间。"},
    {"为一个小型超市设计收银软件的主要功能。", "商品录入、扫码结算、会员积分、日结报表。"},
    {"设计一个图书信息表的类结构,说明属性和方法。", "属性:书号、书名、作者;方法:借出、归还。"},
    {"设计一个校园网的拓扑结构,说明核心层、汇聚层和接入层。",
     "核心交换机连接各楼汇聚交换机,接入交换机连到教室。"},
    {"根据附件设计一个办公室局域网的 IP 地址分配方案。", "使用 192.168.10.0/24,按部门划分地址段。"},
    {"设计一个家庭无线网络的安全设置方案。", "修改默认密码,使用 WPA2/WPA3,关闭 WPS。"},
    {"设计一个网络故障排查的步骤表。", "检查物理连接、IP 配置、网关、DNS、应用。"},
    {"设计一张学生信息登记表,说明每一栏的填写要求。", "姓名、考号、班级、联系方式,考号十二位。"},
    {"设计一个备份方案,保证重要文件不会丢失。", "每日增量备份,每周完整备份,异地保存一份。"},
    {"设计一个简单的留言板程序的数据表。", "留言表:编号、作者、内容、时间。"},
    {"设计一个排课系统需要考虑的约束条件。", "教师时间、教室容量、课程课时、学生冲突。"},
};

const Text kShorts[] = {
    {"简述计算机的基本工作原理。",
     "存储程序和程序控制:指令和数据存入存储器,由控制器逐条取出执行。"},
    {"简述内存和外存的区别。", "内存速度快、容量小、断电丢失;外存容量大、可长期保存。"},
    {"什么是操作系统?它有哪些主要功能?", "管理计算机资源的系统软件;进程、存储、文件、设备管理。"},
    {"简述计算机病毒的特点和预防方法。",
     "传染性、潜伏性、破坏性;安装杀毒软件、及时更新、不打开可疑文件。"},
    {"简述文件和文件夹的关系。", "文件夹用来分类存放文件,可以嵌套。"},
    {"什么是软件危机?", "软件开发成本高、质量差、进度难以控制的现象。"},
    {"简述需求分析的任务。", "弄清用户要求,形成需求规格说明。"},
    {"简述黑盒测试和白盒测试的区别。", "黑盒看功能不看内部,白盒依据程序内部结构设计用例。"},
    {"什么是模块的高内聚低耦合?", "模块内部联系紧密,模块之间依赖尽量少。"},
    {"简述版本控制的作用。", "记录修改历史,多人协作,必要时回到以前的版本。"},
    {"简述 TCP 和 UDP 的区别。", "TCP 面向连接、可靠;UDP 无连接、开销小。"},
    {"什么是网关?", "连接不同网络、转发数据的设备或地址。"},
    {"简述 DHCP 的作用。", "自动给网络中的计算机分配 IP 地址等参数。"},
    {"简述防火墙的作用。", "按规则过滤进出网络的数据,保护内部网络。"},
    {"什么是带宽?", "单位时间内能传输的数据量。"},
    {"简述数据库中视图的作用。", "简化查询、限制可见数据、提供逻辑独立性。"},
};

// Rows 0 and 11 get formula sheets by index. The sheet for row 11 states the rule that its answer
// follows: 2^(32 - 26) - 2 = 62 hosts.
const Text kCalcs[] = {
    {"将十进制数 125 转换为二进制数,写出计算过程。", "1111101"},
    {"一张 1024×768 的 24 位真彩色图片不压缩需要多少字节?", "2359296 字节"},
    {"一个硬盘容量为 500 GB,约等于多少 MB?", "512000 MB"},
    {"计算二进制数 1011 与 0110 的和。", "10001"},
    {"一段 3 分钟、44.1 kHz、16 位、双声道的音频不压缩有多大?", "约 31.75 MB"},
    {"一个项目需要 6 人工作 4 个月,若增加到 8 人,理论上需要几个月?", "3 个月"},
    {"某模块有 4 个判定,每个判定两个分支,路径最多有多少条?", "16 条"},
    {"测试发现 40 个缺陷,修复了 32 个,修复率是多少?", "80%"},
    {"代码共 2000 行,评审发现 10 个缺陷,每千行缺陷数是多少?", "5 个"},
    {"一个函数圈复杂度计算:有 3 个 if 语句,圈复杂度是多少?", "4"},
    {"用 100 Mbps 的网络传输 500 MB 文件,理论上需要多少秒?", "40 秒"},
    {"子网 192.168.1.0/26 中可用主机地址有多少个?", "62 个"},
    {"把 IP 地址 10.0.0.1 的第一个字节写成二进制。", "00001010"},
    {"一个 C 类网络划分为 4 个子网,子网掩码是多少?", "255.255.255.192"},
    {"信号传播速度 2×10^8 m/s,距离 1000 km,传播时延是多少?", "5 毫秒"},
    {"计算 (101)₂ × (11)₂ 的结果。", "1111"},
};

// Taking the array by reference makes a plain pointer fail to compile instead of giving a wrong
// count. The int result matches the signed loop counters.
template <typename T, std::size_t N> constexpr int Count(const T (&)[N]) {
    return static_cast<int>(N);
}

// Category of question i of n: the first third to the first category, and so on.
QString CategoryOf(int i, int n) {
    // Integer division picks the third, and n must not be zero. With n = 17, i = 5 gives 15 / 17 =
    // 0, i = 6 gives 18 / 17 = 1 and i = 12 gives 36 / 17 = 2. The min matters only for an i of n
    // or more, where it keeps the index inside the list.
    return kCategories.at(std::min(2, i * 3 / n));
}
QString LevelOf(int i) {
    // The levels rotate row by row while the categories run in blocks, so each category gets
    // questions of all three levels.
    return kLevels.at(i % 3);
}

} // namespace

void CreateSampleData(QSqlDatabase& db, const QString& docFolder) {
    // The folder comes first, so that a path that can't be made stops the work before the database
    // is touched.
    if (!QDir().mkpath(docFolder)) throw DbError(QStringLiteral("无法创建附件目录 ") + docFolder);
    // The tables hold plain char pointers, so their bytes must be UTF-8 for the Chinese text to
    // come out right.
    const auto s = [](const char* text) { return QString::fromUtf8(text); };

    QSqlQuery begin(db);
    // On SQLite, IMMEDIATE takes the write lock at once, so another writer is met here and not
    // halfway through the inserts. The server has no such form of BEGIN.
    if (!begin.exec(IsServer(db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        ThrowSqlError(begin.lastError());
    try {
        // Teachers, students and questions below repeat these names as text, so the spellings must
        // agree.
        for (const QString& c : kCategories)
            Exec(db, sql::InsertCategory, {c});
        for (const char* name : {"第一职业学校", "城南技术学院"})
            Exec(db, sql::InsertSchool, {s(name)});
        const QStringList classes{QStringLiteral("计算机一班"), QStringLiteral("软件二班"),
                                  QStringLiteral("网络三班")};
        for (const QString& c : classes)
            Exec(db, sql::InsertClass, {c});

        const char* teacherSchools[] = {"第一职业学校", "第一职业学校", "城南技术学院"};
        const char* teacherAges[] = {"42", "35", "29"};
        // The arrays here and in SampleFacts run in parallel: index i is one teacher throughout,
        // who also gets class i. Only the hash of the password goes into the row.
        for (int i = 0; i < 3; ++i)
            Exec(db, sql::InsertTeacher,
                 {HashPassword(s(SampleFacts::teacherPasswords[i])),
                  s(SampleFacts::teacherNames[i]), s(teacherAges[i]), s(teacherSchools[i]),
                  classes.at(i)});

        const char* students[] = {"刘洋", "陈静", "杨帆", "赵磊", "黄敏", "周杰",
                                  "吴婷", "徐明", "孙悦", "马超", "朱琳", "胡斌"};
        for (int i = 0; i < Count(students); ++i) {
            // The counter is padded to four digits, so i = 0 gives 100120060001 and i = 11 gives
            // 100120060012, always twelve digits.
            const QString number = QStringLiteral("10012006%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            // The last student has an empty category (not null).
            const QString category =
                i == Count(students) - 1 ? QStringLiteral("") : kCategories.at(i % 3);
            // Class and category share the index i % 3, so the students of 软件二班 have 软件工程. Ages
            // cycle from 17 to 20 and the schools alternate.
            Exec(db, sql::InsertStudent,
                 {classes.at(i % 3), number, s(students[i]), QString::number(17 + i % 4),
                  i % 2 == 0 ? QStringLiteral("第一职业学校") : QStringLiteral("城南技术学院"),
                  category});
        }

        const int nChoice = Count(kChoices);
        for (int i = 0; i < nChoice; ++i) {
            const Choice& c = kChoices[i];
            // Here the answer comes before the four options, unlike the field order of Choice.
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("选择题")),
                 {s(c.text), s(c.answer), s(c.a), s(c.b), s(c.c), s(c.d), LevelOf(i),
                  CategoryOf(i, nChoice)});
        }
        const int nFill = Count(kFills);
        for (int i = 0; i < nFill; ++i) {
            const Fill& f = kFills[i];
            QVariantList row{s(f.text), QString::number(f.blanks)};
            // All five slots are bound whatever the number of blanks. An unused one gets a null
            // string, not an empty one, which keeps level and category in their places.
            for (int k = 0; k < 5; ++k)
                row << (f.k[k] != nullptr ? QVariant(s(f.k[k])) : QVariant(QString()));
            row << LevelOf(i) << CategoryOf(i, nFill);
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("填空题")), row);
        }
        const int nDesign = Count(kDesigns);
        for (int i = 0; i < nDesign; ++i) {
            // The name stays null for a question without an attachment. A name set here must match
            // a file written by WriteDoc at the end.
            QString doc;
            if (i == 3) doc = QStringLiteral("考试系统需求.txt");
            if (i == 9) doc = QStringLiteral("办公室网络.rtf");
            if (i == 0) doc = QStringLiteral("成绩管理说明.txt");
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("设计题")),
                 {s(kDesigns[i].text), s(kDesigns[i].answer), QString(), doc, LevelOf(i),
                  CategoryOf(i, nDesign)});
        }
        const int nShort = Count(kShorts);
        for (int i = 0; i < nShort; ++i)
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("简答题")),
                 {s(kShorts[i].text), s(kShorts[i].answer), LevelOf(i), CategoryOf(i, nShort)});
        const int nCalc = Count(kCalcs);
        for (int i = 0; i < nCalc; ++i) {
            QString doc;
            if (i == 0) doc = QStringLiteral("进制转换公式.txt");
            if (i == 11) doc = QStringLiteral("子网计算公式.rtf");
            Exec(db, ForKind(sql::InsertQuestion, QStringLiteral("计算题")),
                 {s(kCalcs[i].text), s(kCalcs[i].answer), doc, LevelOf(i), CategoryOf(i, nCalc)});
        }

        // Two papers: one for every category, one for 软件工程 only. Each
        // question is placed by its ID (the IDs run from 1 in insertion order).
        struct Place {
            // Kind and ID together name a question, since the IDs count separately for each kind:
            // 选择题 1 and 填空题 1 are two questions.
            const char* kind;
            int id;
            int points;
        };
        // The points add up to 100: 20 for 选择题, 12 for 填空题, 20 for 设计题, 20 for 简答题 and 28 for 计算题.
        // 设计题 4 is row 3 of kDesigns, one with an attachment.
        const Place general[] = {{"选择题", 1, 5},   {"选择题", 2, 5},  {"选择题", 3, 5},
                                 {"选择题", 12, 5},  {"填空题", 1, 4},  {"填空题", 2, 4},
                                 {"填空题", 12, 4},  {"设计题", 4, 20}, {"简答题", 1, 10},
                                 {"简答题", 11, 10}, {"计算题", 1, 14}, {"计算题", 12, 14}};
        // These also make 100 points: 15, 10, 20, 20 and 35 by kind.
        const Place software[] = {{"选择题", 7, 5},  {"选择题", 8, 5},  {"选择题", 9, 5},
                                  {"填空题", 7, 5},  {"填空题", 8, 5},  {"设计题", 6, 20},
                                  {"简答题", 6, 10}, {"简答题", 8, 10}, {"计算题", 7, 15},
                                  {"计算题", 8, 20}};
        const Statement& insertPaper = sql::InsertPaperRow;
        // A paper is stored as one row per question, with its name and category repeated in each.
        // The name must be the same in all of them for the rows to belong together.
        for (const Place& p : general)
            Exec(db, insertPaper,
                 {QStringLiteral("计算机基础期末试卷"), s(p.kind), p.id, p.points,
                  QStringLiteral("全部")});
        for (const Place& p : software)
            Exec(db, insertPaper,
                 {QStringLiteral("软件工程单元测验"), s(p.kind), p.id, p.points,
                  QStringLiteral("软件工程")});

        // Because this stands inside the try, a failed commit also goes through the rollback.
        if (!begin.exec(QStringLiteral("COMMIT"))) ThrowSqlError(begin.lastError());
    } catch (...) {
        // The result is not checked, so the caller gets the first error and not one from the
        // rollback.
        begin.exec(QStringLiteral("ROLLBACK"));
        throw;
    }

    // Text files go out as UTF-8, while the .rtf ones pass through Rtf, which leaves pure ASCII.
    WriteDoc(docFolder, QStringLiteral("成绩管理说明.txt"),
             QStringLiteral("成绩管理系统需求\n\n1. 录入学生、课程和成绩。\n2. 按班级统计平均分。\n"
                            "3. 打印成绩单。\n")
                 .toUtf8());
    WriteDoc(
        docFolder, QStringLiteral("考试系统需求.txt"),
        QStringLiteral("在线考试系统需求说明\n\n- 管理员维护题库和试卷;\n- 学生按考号登录答题;\n"
                       "- 教师阅卷并统计总分。\n")
            .toUtf8());
    WriteDoc(docFolder, QStringLiteral("办公室网络.rtf"),
             Rtf(QStringLiteral("办公室网络情况\n共有 3 个部门,每个部门 20 台计算机,"
                                "1 台打印机,使用一台路由器接入互联网。")));
    WriteDoc(
        docFolder, QStringLiteral("进制转换公式.txt"),
        QStringLiteral("除 2 取余法:把十进制数反复除以 2,余数倒序排列即为二进制数。\n").toUtf8());
    WriteDoc(docFolder, QStringLiteral("子网计算公式.rtf"),
             Rtf(QStringLiteral("可用主机数 = 2^(32 - 前缀长度) - 2")));
}

} // namespace qorvel
