#pragma once
#include <QWidget>
namespace halvex {
class HalvexMain : public QWidget {
  Q_OBJECT
 public:
  explicit HalvexMain(QWidget* parent = nullptr) : QWidget(parent) {}
};
}  // namespace halvex
