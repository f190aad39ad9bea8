#include "platform/NetworkState.h"

#include <objbase.h>
#include <netlistmgr.h>
#include <wrl/client.h>

#include "log/Log.h"

namespace {

// COM for the calling thread while the question is asked. The GUI thread is
// a single-threaded apartment (the toolkit initialises OLE there); a thread
// already in the multithreaded apartment keeps it (RPC_E_CHANGED_MODE, and
// the service works from there too). Every successful initialisation,
// S_FALSE included, is balanced.
class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

}  // namespace

int SystemInternetState()
{
    const ComApartment apartment;  // outlives the service's interface below
    Microsoft::WRL::ComPtr<INetworkListManager> networks;
    if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(networks.GetAddressOf()))) ||
        !networks) {
        LogInfo("No network information backend available");
        return InternetQueryFailed;
    }
    std::optional<bool> connected;
    VARIANT_BOOL answer = VARIANT_FALSE;
    // The property getter (get_IsConnectedToInternet in Microsoft's SDK;
    // the same slot of the interface under mingw-w64's name).
    if (SUCCEEDED(networks->IsConnectedToInternet(&answer)))
        connected = answer != VARIANT_FALSE;
    std::optional<unsigned> connectivity;
    if (connected != true) {
        NLM_CONNECTIVITY flags = NLM_CONNECTIVITY_DISCONNECTED;
        if (SUCCEEDED(networks->GetConnectivity(&flags)))
            connectivity = static_cast<unsigned>(flags);
    }
    return InternetStateFromNetworkList(connected, connectivity);
}
