#pragma once
// Product settings shown to the subscriber: support contacts, the website,
// the footer notice and the terms documents. Kept in one place so that a
// deployment changes them here only.

namespace product {

inline constexpr const char* SupportTelephone = "+00 0000 000 000";
inline constexpr const char* SupportEmail = "support@tavrin.example";
inline constexpr const char* WebsiteUrl = "http://www.tavrin.example";
inline constexpr const char* FooterNotice = "\u00A9 Tavrin. All rights reserved.";

// The authority's public site and the documents the terms refer to.
inline constexpr const char* PublicSiteUrl = "http://www.tavrin.example";
inline constexpr const char* SubscriberAgreementPath = "/repository/Tavrin_Subscriber_Agreement.pdf";
inline constexpr const char* CpsPath = "/repository/cps/Tavrin_CPS.pdf";

// The maker's notice line of the about box.
inline constexpr const char* MakerNotice = "Copyright \u00A9 Tavrin Certifying Authority";

}  // namespace product
