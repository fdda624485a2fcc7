// How a form's controls appear to assistive technologies (a screen reader over AT-SPI):
// a form's window is a frame named by its caption, a bare QFrame panel is a pane, the icon
// box is an image, a group box is a grouping named by its caption whose first child is that
// caption as a label (where a sighted user reads it, above what the box holds), and a link
// label is a link, named by its text without blanks around it, whose press action clicks it.
// Nothing here changes how the controls look or what the keyboard does.
//
// A form's layout description may say more, in dynamic properties of a control:
// - "accessibleRole": "section" (a region of the window named after what it is about) or
//   "status bar", for a bare panel;
// - "accessibleNameTemplate", "accessibleDescriptionTemplate": the control's accessible
//   name or description, in which "{Name}" stands for the text the control of that object
//   name shows now (a label's text, a group box's title, a button's text). So a screen
//   reader hears, when the control appears or takes the focus, the texts a sighted user
//   reads there, as they are when it asks.
#ifndef ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_
#define ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_

class QString;
class QWidget;

namespace zentrova::gui {

// Makes `window` and the widgets in it expose the interfaces above. Call it once the
// widget tree is complete, before the window is shown; it may be called again.
//
// The first call installs the interface factory. Then every interface Qt already made and
// keeps for one of these widgets is dropped, so that the next query reaches the factory:
// QLabel's constructor asks for its own interface, whether or not an assistive technology
// listens, and Qt keeps that plain label's one for good, made before the object became a
// link label.
void ExposeAccessibleControls(QWidget* window);

// `text_template` with each "{Name}" replaced by the text the widget of that object name
// in `window` shows; a name no widget has, or one without a text, stands for nothing.
// Text outside braces is kept as it is, an unclosed brace included.
QString FillTextTemplate(const QString& text_template, const QWidget* window);

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_
