# Product and build settings, kept in one place. They become compile
# definitions of the targets that need them (see QuilletProductSettings).

set(QUILLET_PROGRAM_VERSION "3.1.0")

# Server base URLs: '#' prefix selects the internal server (the machine's own
# authority simulator), '$' the test server, anything else production.
set(QUILLET_INTERNAL_BASE_URL   "http://127.0.0.1"             CACHE STRING "Internal server base URL")
set(QUILLET_TEST_BASE_URL       "http://test.tavrin.example"   CACHE STRING "Test server base URL")
set(QUILLET_PRODUCTION_BASE_URL "http://download.tavrin.example" CACHE STRING "Production server base URL")

# Where the Linux provider registry lives (one entry per installed provider).
set(QUILLET_PROVIDER_REGISTRY_DIR "/etc/quillet/providers" CACHE STRING "Provider registry directory")

add_library(quillet_settings INTERFACE)
target_compile_definitions(quillet_settings INTERFACE
  QUILLET_PROGRAM_VERSION="${QUILLET_PROGRAM_VERSION}"
  QUILLET_INTERNAL_BASE_URL="${QUILLET_INTERNAL_BASE_URL}"
  QUILLET_TEST_BASE_URL="${QUILLET_TEST_BASE_URL}"
  QUILLET_PRODUCTION_BASE_URL="${QUILLET_PRODUCTION_BASE_URL}"
  QUILLET_PROVIDER_REGISTRY_DIR="${QUILLET_PROVIDER_REGISTRY_DIR}")

# Name of the version file on the authority's web server (64 upper-case hex
# digits); the simulator serves the same name.
set(QUILLET_VERSION_FILE_NAME "C4A44C95FADEBB2113139F48E6EEAFEB990D1504AF5661D040572C9B737C6BAF" CACHE STRING "Version file name")
target_compile_definitions(quillet_settings INTERFACE
  QUILLET_VERSION_FILE_NAME="${QUILLET_VERSION_FILE_NAME}")
