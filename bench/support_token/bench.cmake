# support_token: 10,000 single-sign-on tokens of the support desk (JSON,
# mask, padding, AES-128-CBC, URL-safe base64) next to raw OpenSSL EVP
# encryption of the same JSON bytes in the same run. Prints the ratio (goal:
# at most 1.5).
set(BENCH_SOURCES SupportTokenBench.cpp)
set(BENCH_LIBS ZRFoundation OpenSSL::Crypto)
