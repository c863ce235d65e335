#pragma once
// A plain container of forms built in code, without a frame; its children use the align layout.
#include <QFrame>

namespace vmx {

class TVmxPanel : public QFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxPanel(QWidget *parent = nullptr);
};

} // namespace vmx
