// The one QApplication of a test process that draws widgets, made on first use and kept
// until the process ends (tests run on Qt's offscreen platform).
#ifndef ZENTROVA_TESTS_SUPPORT_QT_APPLICATION_H_
#define ZENTROVA_TESTS_SUPPORT_QT_APPLICATION_H_

#include <QApplication>

namespace zentrova::testing {

inline void NeedApplication() {
  static int argc = 1;
  static char name[] = "zentrova_test";
  static char* argv[] = {name, nullptr};
  static auto* application = new QApplication(argc, argv);
  (void)application;
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_QT_APPLICATION_H_
