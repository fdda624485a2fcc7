#include "platform/gui/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include "platform/gui/group_box.h"
#include "platform/gui/image_box.h"
#include "platform/gui/link_label.h"

namespace zentrova::gui {

namespace {

// Marks the windows of forms; only they become frames, so that Qt's own windows (menus,
// tool tips, dialogs, the error box) keep the interfaces Qt gives them.
constexpr char kFormWindowProperty[] = "zentrovaFormWindow";
constexpr char kRoleProperty[] = "accessibleRole";
constexpr char kNameTemplateProperty[] = "accessibleNameTemplate";
constexpr char kDescriptionTemplateProperty[] = "accessibleDescriptionTemplate";

// The text a widget shows, as a sighted user reads it.
QString ShownText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return {};
}

// A control of a form: its name and description may come from templates.
class FormControlAccessible : public QAccessibleWidget {
 public:
  FormControlAccessible(QWidget* widget, QAccessible::Role role)
      : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text kind) const override {
    const char* property = nullptr;
    if (kind == QAccessible::Name) {
      property = kNameTemplateProperty;
    } else if (kind == QAccessible::Description) {
      property = kDescriptionTemplateProperty;
    }
    if (property && widget()->accessibleName().isEmpty()) {
      const QString text_template = widget()->property(property).toString();
      if (!text_template.isEmpty()) return FillTextTemplate(text_template, widget()->window());
    }
    return QAccessibleWidget::text(kind);
  }
};

// A link label: named by its text and pressed like a click.
class LinkAccessible : public FormControlAccessible {
 public:
  explicit LinkAccessible(LinkLabel* label) : FormControlAccessible(label, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    // The widget's own name would be that of a label whose buddy it is ("Sito web:"); the
    // blanks around a caption are spacing, not part of what the link says.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return label()->text().trimmed();
    }
    return FormControlAccessible::text(kind);
  }

  // What shows of the label: a long text runs past its panel's edge and is cut
  // off there, and a screen reader that clicks an object clicks the middle of this rect.
  QRect rect() const override {
    const QRect shown = widget()->visibleRegion().boundingRect();
    if (shown.isEmpty()) return FormControlAccessible::rect();
    return {widget()->mapToGlobal(shown.topLeft()), shown.size()};
  }

  QStringList actionNames() const override {
    return QStringList(pressAction()) + FormControlAccessible::actionNames();
  }

  void doAction(const QString& action) override {
    if (action != pressAction()) {
      FormControlAccessible::doAction(action);
      return;
    }
    // Queued, as a click arrives from the event loop: the assistive technology's call
    // returns at once even when the handler opens a modal box.
    QMetaObject::invokeMethod(label(), "Click", Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {};  // a link label is no keyboard stop
    return FormControlAccessible::keyBindingsForAction(action);
  }

 private:
  LinkLabel* label() const { return static_cast<LinkLabel*>(widget()); }
};

// A group box's caption as a label of its own, as a sighted user reads it above the box's
// content: a screen reader's review of the window's lines then has it in its place. It has
// no widget; it lives as long as its group box's interface.
class GroupCaptionAccessible : public QAccessibleInterface {
 public:
  explicit GroupCaptionAccessible(QGroupBox* box) : box_(box) {}

  bool isValid() const override { return !box_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return box_ ? QAccessible::queryAccessibleInterface(box_.data()) : nullptr;
  }
  QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    return box_ && kind == QAccessible::Name ? box_->title() : QString();
  }
  void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
  QAccessible::Role role() const override { return QAccessible::StaticText; }

  QRect rect() const override {
    if (!box_) return {};
    QStyleOptionGroupBox option;
    option.initFrom(box_);
    option.text = box_->title();
    option.textAlignment = box_->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect caption =
        box_->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box_);
    return {box_->mapToGlobal(caption.topLeft()), caption.size()};
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !box_ || !box_->isVisible();
    state.offscreen = state.invisible;
    return state;
  }

 private:
  QPointer<QGroupBox> box_;
};

// A group box: named by its caption, which labels what it holds and comes first among its
// children, as the label above.
class GroupAccessible : public FormControlAccessible {
 public:
  explicit GroupAccessible(QGroupBox* box)
      : FormControlAccessible(box, QAccessible::Grouping), caption_id_(RegisterCaption(box)) {}
  ~GroupAccessible() override { QAccessible::deleteAccessibleInterface(caption_id_); }
  GroupAccessible(const GroupAccessible&) = delete;
  GroupAccessible& operator=(const GroupAccessible&) = delete;

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return box()->title();
    return FormControlAccessible::text(kind);
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto found = FormControlAccessible::relations(match);
    if ((match & QAccessible::Labelled) && HasCaption()) {
      for (int i = 1; i < childCount(); ++i) found.append({child(i), QAccessible::Labelled});
    }
    return found;
  }

  int childCount() const override {
    return FormControlAccessible::childCount() + (HasCaption() ? 1 : 0);
  }
  QAccessibleInterface* child(int index) const override {
    if (!HasCaption()) return FormControlAccessible::child(index);
    return index == 0 ? caption() : FormControlAccessible::child(index - 1);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!HasCaption()) return FormControlAccessible::indexOfChild(child);
    if (child == caption()) return 0;
    const int index = FormControlAccessible::indexOfChild(child);
    return index < 0 ? -1 : index + 1;
  }

 private:
  // Qt's registry owns the caption's interface from here until it is deleted by its id.
  static QAccessible::Id RegisterCaption(QGroupBox* box) {
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    return QAccessible::registerAccessibleInterface(new GroupCaptionAccessible(box));
  }

  QGroupBox* box() const { return static_cast<QGroupBox*>(widget()); }
  // A box without a caption shows none.
  bool HasCaption() const { return !box()->title().isEmpty(); }
  QAccessibleInterface* caption() const { return QAccessible::accessibleInterface(caption_id_); }

  QAccessible::Id caption_id_;
};

// The role a bare panel is given by its "accessibleRole", or Pane.
QAccessible::Role PanelRole(const QWidget* panel) {
  const QString role = panel->property(kRoleProperty).toString();
  if (role == "section") return QAccessible::Section;
  if (role == "status bar") return QAccessible::StatusBar;
  return QAccessible::Pane;
}

// The role a widget is exposed with, or NoRole when Qt's own interface stays.
QAccessible::Role RoleFor(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return QAccessible::NoRole;
  if (qobject_cast<LinkLabel*>(widget)) return QAccessible::Link;
  if (qobject_cast<ImageBox*>(widget)) return QAccessible::Graphic;
  if (qobject_cast<GroupBox*>(widget)) return QAccessible::Grouping;
  // A bare frame is a panel that holds controls; its subclasses (labels among them) are not.
  if (widget->metaObject() == &QFrame::staticMetaObject) return PanelRole(widget);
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
  if (role == QAccessible::Grouping) return new GroupAccessible(static_cast<GroupBox*>(widget));
  // A window's name is its caption, as the title bar shows it.
  return new FormControlAccessible(widget, role);
}

}  // namespace

QString FillTextTemplate(const QString& text_template, const QWidget* window) {
  QString filled;
  qsizetype at = 0;
  while (at < text_template.size()) {
    const qsizetype open = text_template.indexOf('{', at);
    const qsizetype close = open < 0 ? -1 : text_template.indexOf('}', open);
    if (close < 0) break;
    filled += text_template.mid(at, open - at);
    const QString name = text_template.mid(open + 1, close - open - 1);
    // The blanks around a caption are spacing, not part of what it says.
    if (const auto* source = window->findChild<const QWidget*>(name)) {
      filled += ShownText(source).trimmed();
    }
    at = close + 1;
  }
  return filled + text_template.mid(at);
}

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
    if (kept && !dynamic_cast<FormControlAccessible*>(kept)) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
    }
  }
}

}  // namespace zentrova::gui
