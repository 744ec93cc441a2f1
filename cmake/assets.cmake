# The embedded asset table. Placeholder until the asset generator is wired in.
target_sources(orvane_lib PRIVATE src/lib/assets_stub.cpp)
