// The contract's namespace table. gSOAP's runtime (libgsoap++) refers to it by
// name, as it does to the fault and header functions of the generated
// serialisers; it lives beside them so that the whole generated library is
// linked in one piece wherever the runtime is.
#include "soapH.h"
#include "BasicHttpBinding_USCOREITavrinDWCFService.nsmap"
