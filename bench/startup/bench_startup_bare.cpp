// The baseline of bench_startup: a Qt Widgets program that links nothing of
// ours, ending once it has drawn its one window, a line of Chinese text
// (which takes the fonts any window with text takes).

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

class FirstPaintEnds : public QObject {
public:
    FirstPaintEnds() {
        qApp->installEventFilter(this);
        QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaintEnds ends;
    QLabel w(QStringLiteral("学生登陆"));
    w.resize(400, 300);
    w.show();
    return QApplication::exec();
}
