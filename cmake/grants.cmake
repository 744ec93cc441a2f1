# The command grants. Placeholder until the grant generator is wired in.
target_sources(orvane_lib PRIVATE src/lib/grants_stub.cpp)
