/*
 * Constants for the simulator's demo applications, each pairing an application ID with its
 * challenge code. Tests pass them to the service calls and use the ID with SimState::count.
 */
#pragma once
// Demo applications built into the simulator.
struct SimDemoApplication {
    const char* Id;
    const char* ChallengeCode;
};
namespace SimDemo {
inline constexpr SimDemoApplication Signing{"1234567", "sign1234"};
inline constexpr SimDemoApplication Encryption{"2345678", "encr2345"};
inline constexpr SimDemoApplication AlreadyDownloaded{"3456789", "done3456"};
inline constexpr SimDemoApplication OrganisationUnits{"4567890", "unit4567"};
inline constexpr SimDemoApplication Aadhaar{"5678901", "aadh5678"};
inline constexpr SimDemoApplication FiveDigitsPan{"98765", "pan98765"};
inline constexpr SimDemoApplication SslServer{"123456789", "ssl12345"};
}  // namespace SimDemo
