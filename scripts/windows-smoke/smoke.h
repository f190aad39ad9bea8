// A one-call service, so that the runtime has generated bindings to call.
//gsoap ns service name: smoke
//gsoap ns service namespace: urn:quillet-smoke
//gsoap ns service style: document
//gsoap ns service encoding: literal
int ns__echo(std::string text, std::string &answer);
