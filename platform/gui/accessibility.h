// How a form's controls appear to assistive technologies (a screen reader over AT-SPI):
// a form's window is a frame named by its caption, a bare QFrame panel is a pane, the icon
// box is an image and a link label is a link whose press action clicks it. Nothing here
// changes how the controls look or what the keyboard does.
#ifndef ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_
#define ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_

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

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_ACCESSIBILITY_H_
