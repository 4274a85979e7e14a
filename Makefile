# make demo: build vowel_filter.dll and modhost, render a test tone through the
#            DLL stepping through every vowel, and draw its spectrogram and each
#            vowel's measured response into build/demo/ (scripts/demo.sh).
#            make demo IN=file.wav VOWEL=O renders your own file.
# make test: every test suite that gives a verdict on this machine (scripts/run-tests);
#            installs, besides, what builds the page and what its tests drive it with.
# make bench: the benchmarks and their ratio tables (scripts/run-benchmarks).
# make fuzz: runs each fuzz target (the module, modhost's WAV reader and its
#            automation parser) for FUZZ_SECONDS; new inputs go to
#            build/fuzz*/NAME_corpus, failing ones to build/fuzz*/NAME-crash-*.
# make web: builds the page (scripts/build-web) and serves it on 127.0.0.1,
#           port WEB_PORT (8000), until Ctrl-C.
# make dist: the release archives dist/vowel-filter-VERSION-win32.zip,
#            dist/vowel-filter-VERSION-lv2-linux-x86_64.tar.gz and
#            dist/vowel-filter-VERSION-web.zip, built twice
#            from the commit checked out; fails unless both builds are identical
#            (scripts/make-dist).
# All install what is missing first (scripts/install-deps.sh, needs root or sudo),
# including, where the kernel cannot run 32-bit programs, user-mode emulation for them.

FUZZ_SECONDS ?= 600
WEB_PORT ?= 8000

.PHONY: demo test bench fuzz dist web deps clean

demo: deps
	@if [ "$$(scripts/x86-32-mode)" = emulated ]; then \
	  echo "make demo: this machine runs 32-bit programs (wine among them) only emulated, more slowly"; fi
	cmake --preset win32
	cmake --build --preset win32
	scripts/with-wine bash scripts/demo.sh "$(IN)" "$(VOWEL)"

test:
	bash scripts/install-deps.sh web browser
	scripts/run-tests

bench:
	bash scripts/install-deps.sh bench web browser
	scripts/run-benchmarks

fuzz: deps
	preset=$$(if [ "$$(scripts/x86-32-mode)" = emulated ]; then echo fuzz64; else echo fuzz32; fi); \
	cmake --preset $$preset && cmake --build --preset $$preset && \
	for target in vowel_filter wav_reader automation; do \
	  mkdir -p build/$$preset/$${target}_corpus && \
	  build/$$preset/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    $$(if [ -f tests/fuzz/$$target.dict ]; then echo -dict=tests/fuzz/$$target.dict; fi) \
	    -artifact_prefix=build/$$preset/$$target- build/$$preset/$${target}_corpus tests/fuzz/$${target}_corpus \
	    || exit 1; \
	done

dist:
	bash scripts/install-deps.sh web
	scripts/make-dist

web:
	bash scripts/install-deps.sh web
	scripts/build-web
	@echo "make web: the page at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops it)"
	/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory build/web/site $(WEB_PORT)

deps:
	bash scripts/install-deps.sh

clean:
	rm -rf build
