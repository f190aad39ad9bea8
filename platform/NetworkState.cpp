#include "platform/NetworkState.h"

#include <QNetworkInformation>
#include <QStringList>

#include <atomic>

#include "log/Log.h"

namespace {

std::atomic<int> g_forced{-1};

// The default backend needs NetworkManager on the system bus; where that is
// missing, the other backends Qt ships (glib's network monitor) still answer.
bool LoadNetworkInformation()
{
    if (QNetworkInformation::instance())
        return true;
    if (QNetworkInformation::loadDefaultBackend())
        return true;
    const QStringList backends = QNetworkInformation::availableBackends();
    for (const QString& name : backends) {
        if (QNetworkInformation::loadBackendByName(name))
            return true;
    }
    return false;
}

}  // namespace

int InternetStateFromReachability(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
        return InternetConnected;
    case QNetworkInformation::Reachability::Disconnected:
        return InternetDisconnected;
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        return InternetLocalOnly;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return InternetQueryFailed;
}

int QueryInternetState()
{
    if (const int forced = g_forced.load(); forced >= 0)
        return forced;

    if (!LoadNetworkInformation()) {
        LogInfo("No network information backend available");
        return InternetQueryFailed;
    }
    return InternetStateFromReachability(QNetworkInformation::instance()->reachability());
}

void ForceInternetStateForTesting(std::optional<int> state)
{
    g_forced.store(state ? *state : -1);
}
