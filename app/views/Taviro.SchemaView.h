#pragma once
// The schema tab: the read-only plain-text report of the current database.
#include "Vmx.Forms.h"

#include <memory>

namespace vmx {
class IUxGuideNotify;
class TVmxPanel;
class TVmxSynMemo;
} // namespace vmx

namespace taviro {

class TTaviroSchemaView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    Q_INVOKABLE explicit TTaviroSchemaView(QWidget *owner = nullptr);
    ~TTaviroSchemaView() override;

    QString Text() const;
    void SetText(const QString &value);

    vmx::TVmxPanel *FSynMemoPanel = nullptr;
    vmx::TVmxSynMemo *FSynMemo = nullptr;

private:
    static void applyLayout(QObject *target);

    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
};

} // namespace taviro
