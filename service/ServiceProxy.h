#pragma once
// The one proxy object through which the six operations reach the service.
// On top of the generated proxy it applies, at every call:
//  - the proxy settings (handed to the transport when their port is above 0);
//  - the endpoint rule: an endpoint given to a call becomes the object's
//    endpoint; otherwise the first call takes the server profile's service
//    endpoint and keeps it for the rest of the process. A call made before any
//    server was selected fails without touching the network;
//  - one time bound per call, so that a dead or dawdling server cannot hang
//    the client: the bound is fixed when the call starts, and the connect,
//    every send and every receive wait only for what is left of it, however
//    the bytes trickle in. The service may take minutes to issue a
//    certificate, so DownloadCertificate has a longer bound than the other
//    calls;
//  - no secret left in the transport once a call has ended: its buffers
//    are overwritten after every call (see EndCall);
//  - a capture of the whole raw reply body (however it arrived: chunked,
//    in many pieces), which DownloadCertificate reads for the PKCS#12 text
//    of an encryption certificate.
//
// One transport context for the whole process, used by one thread at a time:
// the workflow never has two calls in flight. The wrappers copy every value
// they keep out of the replies, so each call frees the data of the previous
// one.
#include <chrono>
#include <string>

#include "soapBasicHttpBinding_USCOREITavrinDWCFServiceProxy.h"

#include "session/SecretText.h"

struct ReplyXml;

class TavrinServiceProxy : public BasicHttpBinding_USCOREITavrinDWCFServiceProxy {
public:
    using Base = BasicHttpBinding_USCOREITavrinDWCFServiceProxy;
    using Base::DownloadCertificate;
    using Base::DownloadConfirmation;
    using Base::FetchDNDetails;
    using Base::SubscriberReject;
    using Base::ValidateLogin;
    using Base::ValidateRetialLogin;

    TavrinServiceProxy();
    ~TavrinServiceProxy() override;
    TavrinServiceProxy(const TavrinServiceProxy&) = delete;
    TavrinServiceProxy& operator=(const TavrinServiceProxy&) = delete;

    int FetchDNDetails(const char* endpoint, const char* action, _ns1__FetchDNDetails* request,
                       _ns1__FetchDNDetailsResponse& reply) override;
    int ValidateLogin(const char* endpoint, const char* action, _ns1__ValidateLogin* request,
                      _ns1__ValidateLoginResponse& reply) override;
    int ValidateRetialLogin(const char* endpoint, const char* action, _ns1__ValidateRetialLogin* request,
                            _ns1__ValidateRetialLoginResponse& reply) override;
    int DownloadCertificate(const char* endpoint, const char* action, _ns1__DownloadCertificate* request,
                            _ns1__DownloadCertificateResponse& reply) override;
    int SubscriberReject(const char* endpoint, const char* action, _ns1__SubscriberReject* request,
                         _ns1__SubscriberRejectResponse& reply) override;
    int DownloadConfirmation(const char* endpoint, const char* action, _ns1__DownloadConfirmation* request,
                             _ns1__DownloadConfirmationResponse& reply) override;

    // The endpoint in force (empty before the first call).
    const std::string& Endpoint() const { return endpoint_; }
    // The raw XML body of the last reply, as received (entities undecoded).
    const std::string& RawReplyBody() const { return rawReply_; }

    // Time bounds in seconds: the connect (within the call's bound), a whole
    // call, and a whole DownloadCertificate call.
    static constexpr int ConnectTimeoutSeconds = 30;
    static constexpr int IoTimeoutSeconds = 60;
    static constexpr int DownloadReceiveTimeoutSeconds = 300;
    // Replies larger than this are refused (the largest real reply, a PKCS#12
    // file in Base64, is a few kilobytes).
    static constexpr unsigned long MaxReplyBytes = 16ul * 1024 * 1024;

    // Tests: forget the endpoint and the proxy (as in a new process) and
    // change time-outs. The scale multiplies every limit (0.01 turns the
    // 300 s download wait into 3 s), so that a test can stand for a slow
    // service without waiting minutes; the time-outs are restored by
    // ResetEndpointForTesting.
    void ResetEndpointForTesting();
    void SetTimeoutsForTesting(int connectSeconds, int ioSeconds);
    void SetTimeScaleForTesting(double scale);

private:
    // Proxy fields, endpoint, capture and freeing of the previous reply's data.
    // False when there is no endpoint to call.
    // boundSeconds: how long the whole call may take.
    bool BeginCall(const char* endpoint, int boundSeconds);
    // A bound in seconds, times the test scale.
    std::chrono::microseconds Scaled(int seconds) const;
    // What is left of the call's bound, in the transport's terms: seconds,
    // or microseconds as a negative number below the transport's largest
    // microsecond wait; 0 when nothing is left.
    int RemainingLimit() const;
    // xml: the last reply as read for its WebServiceReturnValue.
    void TakeEncryptionKeyFromReply(const ReplyXml& xml);
    // Overwrites the transport's buffers, which still hold what the call
    // sent; returns status.
    int EndCall(int status);

    static int CaptureReceived(struct soap* soap, const char* data, size_t length);
    static int ParseHttpHeader(struct soap* soap);
    // The transport's own connect, send and receive, each waiting no longer
    // than what is left of the call's bound (sending and receiving in
    // ServiceProxyTransport.cpp).
    static SOAP_SOCKET ConnectWithinBound(struct soap* soap, const char* endpoint, const char* host, int port);
    static int SendWithinBound(struct soap* soap, const char* data, size_t length);
    static size_t ReceiveWithinBound(struct soap* soap, char* data, size_t length);

    std::string endpoint_;
    std::string proxyHost_;
    std::string proxyUser_;
    SecretText proxyPassword_;  // wipes itself when replaced
    std::string rawReply_;
    int connectSeconds_ = ConnectTimeoutSeconds;
    int ioSeconds_ = IoTimeoutSeconds;
    double timeScale_ = 1.0;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point connectDeadline_;
    int (*httpParse_)(struct soap*) = nullptr;
    SOAP_SOCKET (*open_)(struct soap*, const char*, const char*, int) = nullptr;
    int (*send_)(struct soap*, const char*, size_t) = nullptr;
    int (*shutdown_)(struct soap*, SOAP_SOCKET, int) = nullptr;
    size_t (*receive_)(struct soap*, char*, size_t) = nullptr;
};

// The process-wide proxy object.
TavrinServiceProxy& TheServiceProxy();
