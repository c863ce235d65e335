#pragma once
// Lets only one copy of the program run per user: a later start hands its command-line
// arguments to the running copy over a local socket and ends.
#include <QObject>
#include <QStringList>

class QLocalServer;

namespace vmx {

class TOneInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ShowOnNewInstance READ ShowOnNewInstance WRITE SetShowOnNewInstance)
    Q_PROPERTY(bool UseHaltToExit READ UseHaltToExit WRITE SetUseHaltToExit)

public:
    // Raises "Drop only one of these components on your form !" when a guard already lives
    // in this process.
    explicit TOneInstance(QObject *parent = nullptr);
    ~TOneInstance() override;

    // Decides between first and later copy and returns IsFirstInstance(). A later copy whose
    // arguments were taken ends here when UseHaltToExit is set; otherwise Init returns False
    // with HandedOver() True and the caller must end without building any window. False with
    // HandedOver() False means no guard could be set up: the copy runs unguarded.
    bool Init();
    // The same with an explicit argument list (the program path not included).
    bool Init(const QStringList &params);

    bool IsFirstInstance() const { return m_server != nullptr; }
    bool HandedOver() const { return m_handedOver; }

    bool ShowOnNewInstance() const { return m_showOnNewInstance; }
    void SetShowOnNewInstance(bool value) { m_showOnNewInstance = value; }
    bool UseHaltToExit() const { return m_useHaltToExit; }
    void SetUseHaltToExit(bool value) { m_useHaltToExit = value; }

    // How long a later copy waits for the running one to take its arguments (10,000 ms).
    int AnswerTimeout() const { return m_answerTimeoutMs; }
    void SetAnswerTimeout(int milliseconds) { m_answerTimeoutMs = milliseconds; }

    // The socket path shared by every copy of this program file for this user; empty when no
    // folder private to the user is available.
    static QString ServerPath();

signals:
    // Fired (with ShowOnNewInstance) before OnInstanceStarted: the user interface restores
    // its main window from the minimised state and brings it to the front.
    void RestoreRequested();
    void OnInstanceStarted(const QStringList &params);

protected:
    virtual void InstanceStarted(const QStringList &params);

private:
    bool BecomeFirst(const QString &path);
    bool HandOver(const QString &path, const QStringList &params);
    void AcceptConnections();

    QLocalServer *m_server = nullptr;
    bool m_handedOver = false;
    bool m_showOnNewInstance = true;
    bool m_useHaltToExit = false;
    int m_answerTimeoutMs = 10000;
};

} // namespace vmx
