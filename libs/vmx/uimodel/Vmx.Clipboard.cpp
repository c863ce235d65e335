#include "Vmx.Clipboard.h"

#include "Vmx.Exceptions.h"
#include "Vmx.ServiceFactory.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vmx {

namespace {

class TSystemClipboard : public IClipboard
{
public:
    using Interfaces = InterfaceList<IClipboard>;

    void SetText(const QString &text) override { clipboard()->setText(text); }
    QString GetText() override { return clipboard()->text(); }

private:
    static QClipboard *clipboard()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            throw Exception(QStringLiteral("Cannot open clipboard: no display"));
        return QGuiApplication::clipboard();
    }
};

} // namespace

std::shared_ptr<IClipboard> GetClipboard()
{
    return GetService<IClipboard>();
}

namespace clipboard {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TSystemClipboard>>();
}
} // namespace clipboard

} // namespace vmx
