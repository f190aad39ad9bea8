#include "service/ServiceProxy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/SocketTransfer.h"
#include "session/EnrolmentSession.h"
#include "service/ProxySettings.h"
#include "service/ReplyXml.h"
#include "service/ServerProfile.h"
#include "service/TimedConnect.h"

// The contract's namespace table (service/soap/Namespaces.cpp), set
// explicitly on every context.

namespace {

// A call that went through on a reply that is not well-formed XML fails like
// a broken reply: what the deserialiser made of it cannot be trusted.
int RefuseIllFormedReply(struct soap* soap, int status, bool wellFormed)
{
    if (status == SOAP_OK && !wellFormed)
        return soap->error = SOAP_SYNTAX_ERROR;
    return status;
}

int RefuseIllFormedReply(struct soap* soap, int status, const std::string& body)
{
    return status == SOAP_OK ? RefuseIllFormedReply(soap, status, ReadReplyXml(body).WellFormed) : status;
}

}  // namespace

TavrinServiceProxy::TavrinServiceProxy()
    // Narrow texts are UTF-8 in this program. Output as a plain tree: no
    // id/href references, which a literal service would not understand.
    : Base(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_XML_TREE)
{
    soap_set_namespaces(soap, namespaces);
    soap->user = this;
    soap->recv_maxlength = MaxReplyBytes;
    // A server that hangs up while we send must give an error, not SIGPIPE.
    soap->socket_flags = NoSignalSendFlags();
    // The HTTP header parser runs once the status line and headers are in;
    // what the receive hook sees after it is the (de-chunked) body.
    httpParse_ = soap->fparse;
    soap->fparse = &TavrinServiceProxy::ParseHttpHeader;
    soap->fpreparerecv = &TavrinServiceProxy::CaptureReceived;
    open_ = soap->fopen;
    soap->fopen = &TavrinServiceProxy::ConnectWithinBound;
    send_ = soap->fsend;
    soap->fsend = &TavrinServiceProxy::SendWithinBound;
    receive_ = soap->frecv;
    soap->frecv = &TavrinServiceProxy::ReceiveWithinBound;
    // The connection is closed right after the full shutdown, and no other
    // process shares it: the close alone ends it, one system call fewer.
    shutdown_ = soap->fshutdownsocket;
    soap->fshutdownsocket = [](struct soap* s, SOAP_SOCKET socket, int how) {
        auto* self = static_cast<TavrinServiceProxy*>(s->user);
        if (how == SOAP_SHUT_RDWR || !self || !self->shutdown_)
            return SOAP_OK;
        return self->shutdown_(s, socket, how);
    };
    // The kernel sizes the socket buffers itself; fixing them costs two
    // calls per connection and only caps the window.
    soap->sndbuf = 0;
    soap->rcvbuf = 0;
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
    // Everything captured up to the end of the header was the status line and
    // headers, however the bytes arrived: the header parser may receive more
    // while it reads. The part of the last receive that follows the header is
    // handed to the receive hook again once the header is parsed.
    const int status = self->httpParse_(soap);
    self->rawReply_.clear();
    // A length past the reply bound (a negative Content-Length reads as a
    // huge one) would be allocated at once for an error status's body: the
    // call fails as out of memory, with neither that length nor that status
    // left for the transport to act on.
    if (soap->length > MaxReplyBytes) {
        soap->length = 0;
        soap->status = 0;
        return soap->error = SOAP_EOM;
    }
    return status;
}

std::chrono::microseconds TavrinServiceProxy::Scaled(int seconds) const
{
    return std::chrono::microseconds(static_cast<long long>(seconds * timeScale_ * 1e6));
}

int TavrinServiceProxy::RemainingLimit() const
{
    using namespace std::chrono;
    const long long micros = duration_cast<microseconds>(deadline_ - steady_clock::now()).count();
    if (micros <= 0)
        return 0;
    // The transport takes a negative number as microseconds (up to 2^31).
    if (micros < 2'000'000'000)
        return -static_cast<int>(micros);
    return static_cast<int>(micros / 1'000'000);
}

SOAP_SOCKET TavrinServiceProxy::ConnectWithinBound(struct soap* soap, const char* endpoint, const char* host,
                                                   int port)
{
    auto* self = static_cast<TavrinServiceProxy*>(soap->user);
    if (!self || !self->open_)
        return SOAP_INVALID_SOCKET;
    // The service is plain HTTP; anything else goes the transport's own way.
    if (!endpoint || std::strncmp(endpoint, "http:", 5) != 0)
        return self->open_(soap, endpoint, host, port);
    if (soap_valid_socket(soap->socket)) {
        soap->fclosesocket(soap, soap->socket);
        soap->socket = SOAP_INVALID_SOCKET;
    }
    const bool proxied = soap->proxy_host && *soap->proxy_host;
    const TimedConnectResult connected =
        TimedConnect(proxied ? soap->proxy_host : host, proxied ? soap->proxy_port : port, self->connectDeadline_);
    if (connected.Socket == InvalidNativeSocket) {
        soap->errnum = 0;
        // The transport keeps the texts' addresses: literals only.
        soap_set_receiver_error(soap, connected.TimedOut ? "connect timed out" : "connect failed", nullptr,
                                SOAP_TCP_ERROR);
        return SOAP_INVALID_SOCKET;
    }
    return connected.Socket;
}

bool TavrinServiceProxy::BeginCall(const char* endpoint, int boundSeconds)
{
    // The wrappers copied what they keep from the previous reply.
    destroy();
    rawReply_.clear();

    // Every wait of the call is cut to what is left of this one bound (see
    // SendWithinBound and ReceiveWithinBound); the transport's own per-wait
    // limits only need to be set so that its socket does not block.
    deadline_ = std::chrono::steady_clock::now() + Scaled(boundSeconds);
    const int bound = RemainingLimit();
    connectDeadline_ = std::min(deadline_, std::chrono::steady_clock::now() + Scaled(connectSeconds_));
    soap->connect_timeout = bound != 0 ? bound : -1;  // for a connect not made by ConnectWithinBound
    soap->send_timeout = bound != 0 ? bound : -1;
    soap->recv_timeout = bound != 0 ? bound : -1;
    soap->transfer_timeout = 0;

    const ProxySettings& proxy = TheProxySettings();
    if (proxy.Port > 0) {
        // The transport keeps the pointers: the strings live in this object.
        proxyHost_ = proxy.Host;
        proxyUser_ = proxy.UserName;
        proxyPassword_ = proxy.Password.Copy();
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
    return EndCall(RefuseIllFormedReply(soap, Base::FetchDNDetails(nullptr, action, request, reply), rawReply_));
}

int TavrinServiceProxy::ValidateLogin(const char* endpoint, const char* action,
                                      _ns1__ValidateLogin* request, _ns1__ValidateLoginResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return EndCall(RefuseIllFormedReply(soap, Base::ValidateLogin(nullptr, action, request, reply), rawReply_));
}

int TavrinServiceProxy::ValidateRetialLogin(const char* endpoint, const char* action,
                                            _ns1__ValidateRetialLogin* request,
                                            _ns1__ValidateRetialLoginResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return EndCall(RefuseIllFormedReply(soap, Base::ValidateRetialLogin(nullptr, action, request, reply), rawReply_));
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
    const int received = Base::DownloadCertificate(nullptr, action, request, reply);
    // Whatever the status, the reply body (if any) has been read by now.
    const ReplyXml xml = ReadReplyXml(rawReply_, "WebServiceReturnValue");
    const int status = RefuseIllFormedReply(soap, received, xml.WellFormed);
    TakeEncryptionKeyFromReply(xml);
    return EndCall(status);
}

int TavrinServiceProxy::SubscriberReject(const char* endpoint, const char* action,
                                         _ns1__SubscriberReject* request, _ns1__SubscriberRejectResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return EndCall(RefuseIllFormedReply(soap, Base::SubscriberReject(nullptr, action, request, reply), rawReply_));
}

int TavrinServiceProxy::DownloadConfirmation(const char* endpoint, const char* action,
                                             _ns1__DownloadConfirmation* request,
                                             _ns1__DownloadConfirmationResponse& reply)
{
    if (!BeginCall(endpoint, ioSeconds_))
        return soap->error;
    return EndCall(RefuseIllFormedReply(soap, Base::DownloadConfirmation(nullptr, action, request, reply), rawReply_));
}

int TavrinServiceProxy::EndCall(int status)
{
    // The request as sent (a challenge code, a PKCS#12 password, the Basic
    // proxy credentials in its header) stays in the send buffer, under the
    // reply that overwrote only its start; the proxy credentials are also
    // built in the short buffers ("user:password" and its Base64). All that
    // is wanted from the exchange has been copied out by now.
    WipeBytes(soap->buf, sizeof soap->buf);
    WipeBytes(soap->msgbuf, sizeof soap->msgbuf);
    WipeBytes(soap->tmpbuf, sizeof soap->tmpbuf);
    return status;
}

// For an encryption certificate the service puts the PKCS#12 file (Base64) in
// WebServiceReturnValue; it is taken from the raw XML, as sent, without
// decoding entities, whatever prefix (or none) the service wrote.
void TavrinServiceProxy::TakeEncryptionKeyFromReply(const ReplyXml& xml)
{
    EnrolmentSession& session = Session();
    if (session.DnDetails.CertificateTypeDescription.find("Encryption") == std::string::npos)
        return;
    // An empty element (<a:WebServiceReturnValue i:nil="true"/>) has no text.
    if (rawReply_.find("Failure") != std::string::npos || !xml.Text) {
        session.EncryptionKeyText.clear();
        return;
    }
    session.EncryptionKeyText.assign(*xml.Text);
}

void TavrinServiceProxy::ResetEndpointForTesting()
{
    endpoint_.clear();
    soap_endpoint = nullptr;
    soap->proxy_host = nullptr;
    soap->proxy_port = 0;
    soap->proxy_userid = nullptr;
    soap->proxy_passwd = nullptr;
    proxyHost_.clear();
    proxyUser_.clear();
    proxyPassword_.clear();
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
