#include "service/ServiceProxy.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "session/EnrolmentSession.h"
#include "service/ProxySettings.h"
#include "service/ServerProfile.h"
#include "service/XmlElementText.h"

// The contract's namespace table, defined here and nowhere else. gSOAP looks
// it up by name; setting it explicitly also keeps it in a static link.
#include "BasicHttpBinding_USCOREITavrinDWCFService.nsmap"

TavrinServiceProxy::TavrinServiceProxy()
    // Narrow texts are UTF-8 in this program. Output as a plain tree: no
    // id/href references, which a literal service would not understand.
    : Base(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_XML_TREE)
{
    soap_set_namespaces(soap, namespaces);
    soap->user = this;
    soap->recv_maxlength = MaxReplyBytes;
    // A server that hangs up while we send must give an error, not SIGPIPE.
    soap->socket_flags = MSG_NOSIGNAL;
    // The HTTP header parser runs once the status line and headers are in;
    // what the receive hook sees after it is the (de-chunked) body.
    httpParse_ = soap->fparse;
    soap->fparse = &TavrinServiceProxy::ParseHttpHeader;
    soap->fpreparerecv = &TavrinServiceProxy::CaptureReceived;
}

TavrinServiceProxy::~TavrinServiceProxy()
{
    soap->user = nullptr;
}

int TavrinServiceProxy::CaptureReceived(struct soap* soap, const char* data, size_t length)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self)
        return SOAP_OK;
    try {
        self->rawReply_.append(data, length);
    } catch (const std::bad_alloc&) {
        std::fputs("Memory allocation failed\n", stdout);
        self->rawReply_.clear();
        return SOAP_EOM;
    }
    return SOAP_OK;
}

int TavrinServiceProxy::ParseHttpHeader(struct soap* soap)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !self->httpParse_)
        return SOAP_EOF;
    // Everything captured so far was the status line and headers.
    self->rawReply_.clear();
    return self->httpParse_(soap);
}

int TavrinServiceProxy::TransportLimit(int seconds) const
{
    if (timeScale_ == 1.0)
        return seconds;
    const double micros = seconds * timeScale_ * 1e6;
    return micros >= 2e9 ? static_cast<int>(seconds * timeScale_) : -std::max(1, static_cast<int>(micros));
}

bool TavrinServiceProxy::BeginCall(const char* endpoint, int receiveSeconds)
{
    // The wrappers copied what they keep from the previous reply.
    destroy();
    rawReply_.clear();

    soap->connect_timeout = TransportLimit(connectSeconds_);
    soap->send_timeout = TransportLimit(ioSeconds_);
    soap->recv_timeout = TransportLimit(receiveSeconds);
    soap->transfer_timeout = TransportLimit(TransferTimeoutSeconds);

    const ProxySettings& proxy = TheProxySettings();
    if (proxy.Port > 0) {
        // The transport keeps the pointers: the strings live in this object.
        proxyHost_ = proxy.Host;
        proxyUser_ = proxy.UserName;
        proxyPassword_ = proxy.Password;
        soap->proxy_host = proxyHost_.c_str();
        soap->proxy_port = proxy.Port;
        soap->proxy_userid = proxyUser_.empty() ? nullptr : proxyUser_.c_str();
        soap->proxy_passwd = proxyUser_.empty() ? nullptr : proxyPassword_.c_str();
    }

    if (endpoint)
        endpoint_ = endpoint;
    else if (endpoint_.empty())
        endpoint_ = TheServerProfile().ServiceEndpoint;
    if (endpoint_.empty()) {
        soap->error = SOAP_TCP_ERROR;  // no server selected: nothing to call
        return false;
    }
    soap_endpoint = endpoint_.c_str();
    return true;
}

int TavrinServiceProxy::FetchDNDetails(const char* endpoint, const char* action,
                                       _ns1__FetchDNDetails* request, _ns1__FetchDNDetailsResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return Base::FetchDNDetails(nullptr, action, request, reply);
}

int TavrinServiceProxy::ValidateLogin(const char* endpoint, const char* action,
                                      _ns1__ValidateLogin* request, _ns1__ValidateLoginResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return Base::ValidateLogin(nullptr, action, request, reply);
}

int TavrinServiceProxy::ValidateRetialLogin(const char* endpoint, const char* action,
                                            _ns1__ValidateRetialLogin* request,
                                            _ns1__ValidateRetialLoginResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return Base::ValidateRetialLogin(nullptr, action, request, reply);
}

int TavrinServiceProxy::DownloadCertificate(const char* endpoint, const char* action,
                                            _ns1__DownloadCertificate* request,
                                            _ns1__DownloadCertificateResponse& reply)
{
    // The service answers once the certificate is issued, which may take
    // minutes: waiting only as long as for the other calls would lose a
    // certificate that the service counts as delivered.
    if (!BeginCall(endpoint, std::max(ioSeconds_, DownloadReceiveTimeoutSeconds)))
        return soap->error;
    const int status = Base::DownloadCertificate(nullptr, action, request, reply);
    // Whatever the status, the reply body (if any) has been read by now.
    TakeEncryptionKeyFromReply();
    return status;
}

int TavrinServiceProxy::SubscriberReject(const char* endpoint, const char* action,
                                         _ns1__SubscriberReject* request, _ns1__SubscriberRejectResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return Base::SubscriberReject(nullptr, action, request, reply);
}

int TavrinServiceProxy::DownloadConfirmation(const char* endpoint, const char* action,
                                             _ns1__DownloadConfirmation* request,
                                             _ns1__DownloadConfirmationResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return Base::DownloadConfirmation(nullptr, action, request, reply);
}

// For an encryption certificate the service puts the PKCS#12 file (Base64) in
// WebServiceReturnValue; it is taken from the raw XML, as sent, without
// decoding entities.
void TavrinServiceProxy::TakeEncryptionKeyFromReply()
{
    EnrolmentSession& session = Session();
    if (session.DnDetails.CertificateTypeDescription.find("Encryption") == std::string::npos)
        return;
    const std::string& raw = rawReply_;
    if (raw.find("Failure") != std::string::npos) {
        session.EncryptionKeyText.clear();
        return;
    }
    const auto valueAt = FindStartTag(raw, "WebServiceReturnValue");
    if (valueAt == std::string::npos) {
        session.EncryptionKeyText.clear();
        return;
    }
    // The text runs to the end tag of the start tag found, whatever prefix
    // (or none) the service wrote.
    const std::string_view piece = std::string_view(raw).substr(valueAt);
    const auto startTagEnd = piece.find('>');
    // No start tag end, or an empty element (<a:WebServiceReturnValue i:nil="true"/>).
    if (startTagEnd == std::string_view::npos || piece[startTagEnd - 1] == '/') {
        session.EncryptionKeyText.clear();
        return;
    }
    session.EncryptionKeyText.assign(ElementContent(piece));
}

void TavrinServiceProxy::ResetEndpointForTesting()
{
    endpoint_.clear();
    soap_endpoint = nullptr;
    soap->proxy_host = nullptr;
    soap->proxy_port = 0;
    soap->proxy_userid = nullptr;
    soap->proxy_passwd = nullptr;
    connectSeconds_ = ConnectTimeoutSeconds;
    ioSeconds_ = IoTimeoutSeconds;
    timeScale_ = 1.0;
}

void TavrinServiceProxy::SetTimeoutsForTesting(int connectSeconds, int ioSeconds)
{
    connectSeconds_ = connectSeconds;
    ioSeconds_ = ioSeconds;
}

void TavrinServiceProxy::SetTimeScaleForTesting(double scale)
{
    timeScale_ = scale > 0 ? scale : 1.0;
}

TavrinServiceProxy& TheServiceProxy()
{
    static TavrinServiceProxy proxy;
    return proxy;
}
