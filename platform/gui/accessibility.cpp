#include "platform/gui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QWidget>

#include "platform/gui/image_box.h"
#include "platform/gui/link_label.h"

namespace zentrova::gui {

namespace {

// Marks the windows of forms; only they become frames, so that Qt's own windows (menus,
// tool tips, dialogs, the error box) keep the interfaces Qt gives them.
constexpr char kFormWindowProperty[] = "zentrovaFormWindow";

// A link label: named by its text and pressed like a click, through the same signal.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    // The widget's own name would be that of a label whose buddy it is ("Sito web:").
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<LinkLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }

  QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // Queued, as a click arrives from the event loop: the assistive technology's call
    // returns at once even when the handler opens a modal box.
    QMetaObject::invokeMethod(widget(), "clicked", Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {};  // a link label is no keyboard stop
    return QAccessibleWidget::keyBindingsForAction(action);
  }
};

// The role a widget is exposed with, or NoRole when Qt's own interface stays.
QAccessible::Role RoleFor(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return QAccessible::NoRole;
  if (qobject_cast<LinkLabel*>(widget)) return QAccessible::Link;
  if (qobject_cast<ImageBox*>(widget)) return QAccessible::Graphic;
  // A bare frame is a panel that holds controls; its subclasses (labels among them) are not.
  if (widget->metaObject() == &QFrame::staticMetaObject) return QAccessible::Pane;
  if (widget->isWindow() && widget->property(kFormWindowProperty).toBool()) {
    return QAccessible::Window;
  }
  return QAccessible::NoRole;
}

QAccessibleInterface* Factory(const QString& /*class_name*/, QObject* object) {
  const QAccessible::Role role = RoleFor(object);
  if (role == QAccessible::NoRole) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (role == QAccessible::Link) return new LinkAccessible(static_cast<LinkLabel*>(widget));
  // A window's name is its caption, as the title bar shows it.
  return new QAccessibleWidget(widget, role);
}

}  // namespace

void ExposeAccessibleControls(QWidget* window) {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  window->setProperty(kFormWindowProperty, true);
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    const QAccessible::Role role = RoleFor(widget);
    if (role == QAccessible::NoRole) continue;
    QAccessibleInterface* kept = QAccessible::queryAccessibleInterface(widget);
    if (kept && kept->role() != role) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
    }
  }
}

}  // namespace zentrova::gui
