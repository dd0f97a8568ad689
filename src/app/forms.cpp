#include "app/forms.h"

#include "app/services.h"
#include "base/desktop.h"
#include "base/twips.h"
#include "controls/usrbar.h"
#include "data/currentdb.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qorvel {

namespace {

QHash<QString, FormFactory>& factories() {
    static QHash<QString, FormFactory> f;
    return f;
}

// Loaded instances by window kind, in load order.
QList<QPair<QString, Form*>>& instances() {
    static QList<QPair<QString, Form*>> list;
    return list;
}

QPointer<Form>& lastActive() {
    static QPointer<Form> form;
    return form;
}

void forget(Form* form) {
    auto& list = instances();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).second == form) {
            list.removeAt(i);
            return;
        }
}

// Key preview: a window with key preview on sees each key pressed in any of
// its controls before the control does; the key then goes on to the control.
class KeyPreviewFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        auto* form = qobject_cast<Form*>(w->window());
        if (!form || !form->keyPreview()) return false;
        // Only the first delivery (to the focused control), not the
        // propagation of an ignored key to its parents.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? w != focus : w != form) return false;
        // A step that fails is shown; it never escapes the event loop.
        ReportErrors([&] { form->Form_KeyPress(static_cast<QKeyEvent*>(event)); });
        return false;
    }
};

void installKeyPreview() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new KeyPreviewFilter(qApp));
    // The edit toolbar decorates captions when shown; it knows no windows.
    UsrBar::SetDecorator(DecorateCaptions);
}

} // namespace

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(name);
    installKeyPreview();
}

Form::~Form() {
    forget(this);
}

void Form::setClientSizeTwips(int width, int height) {
    resize(Twips(width), Twips(height));
}

void Form::setFixedDialogTwips(int width, int height, bool closeBox) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setClientSizeTwips(width, height);
    setFixedSize(size());
}

QSize FittedClientSize(const QSize& wanted, const QMargins& frame, const QRect& area) {
    if (!area.isValid()) return wanted;
    const int width = area.width() - frame.left() - frame.right();
    const int height = area.height() - frame.top() - frame.bottom();
    return {std::max(1, std::min(wanted.width(), width)),
            std::max(1, std::min(wanted.height(), height))};
}

void GrowControl(QWidget* control, const QSize& wanted) {
    if (!control) return;
    QWidget* parent = control->parentWidget();
    const QRect old = control->geometry();
    const int dx = std::max(0, wanted.width() - old.width());
    const int dy = std::max(0, wanted.height() - old.height());
    if (dx == 0 && dy == 0) return;
    control->resize(old.width() + dx, old.height() + dy);
    if (!parent) return;
    int right = 0;
    int bottom = 0;
    for (QWidget* sibling : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (sibling->isWindow()) continue;
        if (sibling != control) {
            const QRect g = sibling->geometry();
            // Beyond the control's middle: designed boxes may touch or overlap
            // by a few twips.
            sibling->move(g.x() + (g.left() > old.center().x() ? dx : 0),
                          g.y() + (g.top() > old.center().y() ? dy : 0));
        }
        right = std::max(right, sibling->geometry().right() + 1);
        bottom = std::max(bottom, sibling->geometry().bottom() + 1);
    }
    // The margin the parent had beyond its controls stays.
    const QSize grown(parent->width() + (right + dx > parent->width() ? dx : 0),
                      parent->height() + (bottom + dy > parent->height() ? dy : 0));
    if (grown == parent->size()) return;
    if (parent->minimumSize() == parent->maximumSize())
        parent->setFixedSize(grown);
    else
        parent->resize(grown);
}

namespace {

// One axis of SqueezeInto: the ranges the squeezable controls take along it,
// what each gives, and where a designed coordinate ends up.
class SqueezedAxis {
public:
    struct Band {
        int start;
        int length;
        int room;
        int given = 0;
    };

    // False when the bands cannot give excess between them.
    bool give(QList<Band> bands, int excess) {
        std::sort(bands.begin(), bands.end(),
                  [](const Band& a, const Band& b) { return a.start < b.start; });
        // Designed boxes may overlap by a few pixels: each band starts where
        // the one before ends.
        for (qsizetype i = 1; i < bands.size(); ++i) {
            const Band& before = bands.at(i - 1);
            Band& b = bands[i];
            const int overlap = before.start + before.length - b.start;
            if (overlap <= 0) continue;
            b.start += overlap;
            b.length = std::max(1, b.length - overlap);
            b.room = std::min(b.room, b.length - 1);
        }
        int room = 0;
        for (const Band& b : bands)
            room += b.room;
        if (room < excess) return false;
        // In proportion, rounded so that the whole excess is given.
        int before = 0;
        int cumulative = 0;
        for (Band& b : bands) {
            cumulative += b.room;
            const int upTo = room > 0 ? int((qint64(excess) * cumulative + room / 2) / room) : 0;
            b.given = upTo - before;
            before = upTo;
        }
        m_bands = bands;
        return true;
    }

    [[nodiscard]] int place(int at) const {
        int moved = 0;
        for (const Band& b : m_bands) {
            if (at >= b.start + b.length) {
                moved += b.given;
            } else {
                if (at > b.start) moved += int(qint64(b.given) * (at - b.start) / b.length);
                break;
            }
        }
        return at - moved;
    }

    // The band a range lies wholly in; nullptr when there is none.
    [[nodiscard]] const Band* around(int start, int length) const {
        for (const Band& b : m_bands)
            if (start >= b.start && start + length <= b.start + b.length) return &b;
        return nullptr;
    }

private:
    QList<Band> m_bands;
};

} // namespace

bool SqueezeInto(QWidget* parent, const QSize& size, const QList<Squeezable>& squeezable) {
    if (parent == nullptr) return false;
    const char* const designedKey = "qorvelDesigned";
    QList<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) children.append(child);
    if (!parent->property(designedKey).isValid()) {
        parent->setProperty(designedKey, parent->size());
        for (QWidget* child : children)
            child->setProperty(designedKey, child->geometry());
    }
    const auto designed = [&](const QWidget* w) {
        const QVariant v = w->property(designedKey);
        return v.isValid() ? v.toRect() : w->geometry();
    };
    const QSize whole = parent->property(designedKey).toSize();

    QList<SqueezedAxis::Band> rows;
    QList<SqueezedAxis::Band> columns;
    for (const Squeezable& s : squeezable) {
        if (s.control == nullptr) continue;
        const QRect r = designed(s.control);
        if (s.along == Qt::Vertical)
            rows.append({r.top(), r.height(), std::max(0, r.height() - s.floor)});
        else
            columns.append({r.left(), r.width(), std::max(0, r.width() - s.floor)});
    }
    SqueezedAxis down;
    SqueezedAxis across;
    if (!down.give(rows, std::max(0, whole.height() - size.height())) ||
        !across.give(columns, std::max(0, whole.width() - size.width())))
        return false;

    for (QWidget* child : children) {
        const QRect r = designed(child);
        bool tall = qobject_cast<QAbstractScrollArea*>(child) != nullptr;
        bool wide = tall || qobject_cast<QLineEdit*>(child) != nullptr;
        for (const Squeezable& s : squeezable) {
            tall = tall || (s.control == child && s.along == Qt::Vertical);
            wide = wide || (s.control == child && s.along == Qt::Horizontal);
        }
        const int top = down.place(r.top());
        const int bottom = tall ? down.place(r.top() + r.height()) : top + r.height();
        int left = across.place(r.left());
        int right = wide ? across.place(r.left() + r.width()) : left + r.width();
        if (!wide)
            if (const auto* band = across.around(r.left(), r.width());
                band && r.center().x() > band->start + band->length / 2) {
                right = across.place(r.left() + r.width());
                left = right - r.width();
            }
        child->setGeometry(left, top, right - left, bottom - top);
    }
    return true;
}

void Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // Shown again (after a change of its flags, say): kept where it is.
    FitToScreen(!m_shown);
    m_shown = true;
    // The window manager tells the real frame only after the window is up.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) RefitWhenFramed(10);
}

void Form::RefitWhenFramed(int tries) {
    QTimer::singleShot(300, this, [this, tries] {
        if (!isVisible()) return;
        // Not framed yet (a slow window manager): the estimate placed it, so
        // ask again rather than settle on it.
        if (frameGeometry() == geometry() && tries > 1) {
            RefitWhenFramed(tries - 1);
            return;
        }
        FitToScreen(false);
    });
}

void Form::FitToScreen(bool first) {
    const QRect area = AvailableArea(this);
    if (!area.isValid()) return;
    const QMargins frame = FrameMargins(this);
    const bool fixed = minimumSize() == maximumSize();
    // Later passes keep the size the window has (the user's, perhaps) when it fits.
    QSize wanted = first && m_scroll ? m_scroll->widget()->size() : size();
    QSize fitted = FittedClientSize(wanted, frame, area);
    // A layout that follows the size and still holds its controls needs no
    // scrolling.
    const bool follows =
        !m_scroll && layout() &&
        FittedClientSize(layout()->minimumSize(), frame, area) == layout()->minimumSize();
    // A window that lays itself out lower than designed keeps everything in
    // view without scrolling; only a screen smaller still scrolls it.
    const bool arranged = fitted != wanted && !follows && !m_scroll && ArrangeWithin(fitted);
    if (fitted != wanted && !follows && !arranged) {
        MakeScrollable();
        // Room for the scroll bars, so a cut height does not cut the width too.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (fitted.height() < wanted.height()) wanted.rwidth() += bar;
        if (fitted.width() < wanted.width()) wanted.rheight() += bar;
        fitted = FittedClientSize(wanted, frame, area);
    }
    // Laid out again for less room (the real frame is known now): the window
    // may be as small as that.
    if (arranged && !fixed) setMinimumSize(minimumSize().boundedTo(fitted));
    if (fitted != size()) {
        if (fixed)
            setFixedSize(fitted);
        else
            resize(fitted);
    }
    // Contents stay reachable: no smaller than they are, unless they scroll.
    if (first && !fixed && !layout() && !m_scroll && !m_followsSize) setMinimumSize(fitted);
    if (const QRect centre = CentredOn(this); first && centre.isValid()) CentreOver(this, centre);
    // pos() is the frame's corner, as move() takes it.
    const QRect inside = KeepInside(QRect(pos(), size().grownBy(frame)), area);
    if (inside.topLeft() != pos()) move(inside.topLeft());
}

void Form::MakeScrollable() {
    if (m_scroll) return;
    auto* content = new QWidget;
    content->setObjectName(objectName() + QStringLiteral("_contents"));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(objectName() + QStringLiteral("_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // In the window before the controls move in: moved within one window they
    // keep the tab order it set; moved through a widget of no window they
    // would take the order they were made in.
    m_scroll->setWidget(content);
    const QSize designed = size();
    if (QLayout* own = layout()) {
        content->setLayout(own); // takes the layout and the controls in it
        content->setMinimumSize(own->minimumSize());
    }
    content->resize(designed);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child == m_scroll) continue;
        const bool hidden =
            child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect g = child->geometry();
        child->setParent(content);
        child->setGeometry(g);
        child->setVisible(!hidden);
    }
    if (!content->layout()) content->setFixedSize(designed);
    m_scroll->setWidgetResizable(content->layout() != nullptr);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->show();
    // The scroll area may be smaller than the designed size; it scrolls.
    setMinimumSize(std::min(minimumWidth(), 120), std::min(minimumHeight(), 80));
}

void Form::closeEvent(QCloseEvent* event) {
    if (m_unloading) {
        event->accept();
        return;
    }
    // A closing step that fails is shown: a failed check keeps the window open,
    // a failed unload still closes it.
    bool keep = false;
    if (!ReportErrors([&] { keep = !Form_QueryUnload(); }) || keep) {
        event->ignore();
        return;
    }
    m_unloading = true;
    ReportErrors([&] { Form_Unload(); });
    event->accept();
    // Forgotten at once: the next use of this kind creates a new window.
    forget(this);
    if (lastActive() == this) lastActive() = nullptr;
    hide();
    deleteLater();
}

void Form::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_unloading)
        ActivateForm(this);
}

void Form::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by the program: showing it again is a new activation. A
    // minimised window (spontaneous hide) is not.
    if (!event->spontaneous() && lastActive() == this && !property("qorvelReshowing").toBool())
        lastActive() = nullptr;
}

void ActivateForm(Form* form) {
    if (!form || form->m_unloading || lastActive() == form) return;
    lastActive() = form;
    ReportErrors([&] { form->Form_Activate(); });
}

void RegisterForm(const QString& name, FormFactory factory) {
    if (!factory)
        factories().remove(name);
    else
        factories().insert(name, std::move(factory));
}

bool IsFormRegistered(const QString& name) {
    return factories().contains(name);
}

Form* FindForm(const QString& name) {
    for (const auto& entry : instances())
        if (entry.first == name) return entry.second;
    return nullptr;
}

Form* UseForm(const QString& name) {
    if (Form* existing = FindForm(name)) return existing;
    const auto it = factories().constFind(name);
    if (it == factories().constEnd() || !*it) return nullptr;
    Form* form = (*it)();
    if (!form) return nullptr;
    if (form->objectName().isEmpty()) form->setObjectName(name);
    // Known before its load step runs, so the load step (and whatever it
    // calls) finds this instance instead of creating a second one.
    instances().append({name, form});
    form->m_loaded = true;
    try {
        form->Form_Load();
    } catch (...) {
        forget(form);
        form->m_unloading = true;
        form->hide();
        form->deleteLater();
        throw;
    }
    return form;
}

Form* ShowForm(const QString& name) {
    Form* form = UseForm(name);
    if (!form) return nullptr;
    // A load step may have closed the window again.
    if (FindForm(name) != form) return nullptr;
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    // The offscreen platform of the tests has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) form->raise();
    form->activateWindow();
    return form;
}

QList<Form*> LoadedForms() {
    QList<Form*> list;
    for (const auto& entry : instances())
        list.append(entry.second);
    return list;
}

void DestroyAllForms() {
    const QList<Form*> list = LoadedForms();
    instances().clear();
    lastActive() = nullptr;
    QList<QPointer<Form>> doomed;
    for (Form* form : list)
        doomed.append(form);
    // Windows already closed and waiting for deletion go too (there are no
    // windows without a QApplication).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<Form*>(w); form && !list.contains(form))
                doomed.append(form);
    for (const QPointer<Form>& form : doomed)
        delete form.data(); // no closing steps
}

void StartUp() {
    bool shown = false;
    const bool ok = ReportErrors([&] {
        if (IsFormRegistered(QStringLiteral("frmLogo"))) {
            // The entry window's load step does the rest (main window, database).
            shown = ShowForm(QStringLiteral("frmLogo")) != nullptr;
            return;
        }
        // Without an entry window the database is located and opened directly.
        CurrentDb();
        if (IsFormRegistered(QStringLiteral("frmMain")))
            shown = ShowForm(QStringLiteral("frmMain")) != nullptr;
    });
    // Nothing to show (or start-up failed): do not linger without a window.
    if (!ok || !shown) desktop().endProgram(ok ? 0 : 1);
}

} // namespace qorvel
