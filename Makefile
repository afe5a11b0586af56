# make        installs what is missing, builds every artifact into dist/ (the extension's
#             ActionScript libraries among them) and runs the report program once on
#             this machine
# make check  installs what is missing, builds, and runs every test
# make check-guest      the x86 tests booted under the emulator, as make check runs them
#                       where this machine's kernel cannot run 32-bit programs
# make format rewrites the C++ and ActionScript files in the tree's style
# make sign   signs the Windows files with your certificate into dist/signed/
# make release          packs dist/ into archives to download, in dist/release/
# make release-signed   the same from dist/signed/, in dist/signed/release/ (FORCE=1 to
#                       replace a signed release there, which cannot be made again)
.PHONY: all check check-guest deps deps-guest guest-prepare guest-tests build build-x86 check-host check-asan check-tsan \
	check-fuzz \
	fuzz bench \
	format leftovers-before check-leftovers clean sign release release-signed release-source

# Each goal's steps run one after another, in the order they are listed, with or
# without -j: the leftover check must follow every test, and the builds and tests
# spread over the cores themselves (JOBS).
.NOTPARALLEL:

JOBS ?= $(shell nproc)
# The folder the shipped files are laid out in: dist/, or a copy of a test's own.
DIST ?= dist
# What ships, and the builds that make it, are the table's (scripts/shipping.py).
SHIPPING := python3 scripts/shipping.py

all: build
	@program=$(DIST)/$$($(SHIPPING) program linux) && echo "--- $$program on this machine:" && \
	  $$program; status=$$?; echo; echo "(exit code $$status)"

# What is missing is installed once per make run: the build's packages, and for the
# goals below what they need as well (the tests: Wine, the test guest, Chromium...).
deps:
	@scripts/install-deps $(DEPS_SET)
check check-host check-asan check-tsan check-fuzz fuzz guest-tests check-leftovers: DEPS_SET = --tests
bench: DEPS_SET = --bench
sign: DEPS_SET = --sign

# The x86 Windows build alone, which the guest's tests need first.
build-x86: deps
	cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86 -j $(JOBS)

build: deps
	presets=$$($(SHIPPING) presets) || exit 1; for preset in $$presets; do \
	  cmake --preset $$preset >/dev/null && cmake --build --preset $$preset -j $(JOBS) || exit 1; \
	done
	scripts/build-actionscript
	scripts/make-dist $(DIST)

# The x86 tests' path is the longest: their packages are installed first (with
# Python and iproute2, which the first steps use) and their root tree is built in the
# background while the rest installs and builds; the x86 tests start in the
# background as soon as the x86 build is there, and wait for the tree. Meanwhile
# the rest builds, the sanitizer and fuzz builds run, then the host build's tests,
# which report the x86 tests; and last the check that the tests left nothing running.
check: deps-guest leftovers-before guest-prepare deps guest-tests build check-asan check-tsan check-fuzz check-host \
	check-leftovers

# Every process that make check starts carries this mark in its environment, so
# that one a test leaves running is found however it was started; and the make
# that runs it is the owner of what runs in the background (tests/owned.py): when
# it ends, because a step failed or the user pressed Ctrl-C, that work is stopped.
export NATIVELIB_CHECK_OWNER := $(shell echo $$PPID)
export NATIVELIB_CHECK_RUN := $(shell date +%s.%N)-$(NATIVELIB_CHECK_OWNER)
LEFTOVERS_BEFORE := build/leftovers-before.json

leftovers-before: deps-guest
	@mkdir -p build
	@python3 tests/leftovers.py snapshot $(LEFTOVERS_BEFORE)

check-leftovers: leftovers-before
	@python3 tests/leftovers.py check $(LEFTOVERS_BEFORE)

# The x86 tests run in a root tree of Debian with 32-bit Wine, on this machine's own
# kernel where it runs 32-bit programs, and otherwise in a guest booted from an image
# of the tree under qemu's emulator (tests/guest/). The tree, and the guest's image
# where it is needed, are built in the background when the machine-wide cache lacks
# them, while the builds run; the x86 tests wait for them (the cache is locked while
# they are built) and report their failure. Without root there are no x86 tests.
deps-guest:
	@if [ "$$(id -u)" -eq 0 ]; then scripts/install-deps --guest; fi

guest-prepare: deps-guest
	@if [ "$$(id -u)" -eq 0 ]; then \
	  mkdir -p build; \
	  python3 tests/owned.py start "the x86 tests' root tree build" build/guest-prepare.log -- \
	    python3 tests/guest/guest.py prepare; \
	fi

# The x86 build's tests, started in the background once the x86 build is there; they
# wait for the tree, and the host build's test wine_x86 reports them.
guest-tests: build-x86 guest-prepare
	@if [ "$$(id -u)" -eq 0 ]; then python3 tests/guest/wine_x86.py start; fi

# The same x86 tests, booted under the emulator whatever this machine's kernel runs.
check-guest: export NATIVELIB_X86_IN_GUEST = 1
check-guest: deps-guest build-x86
	python3 tests/guest/guest.py prepare
	python3 tests/guest/wine_x86.py run

# The host build's tests, and those of the shipped files, of the Windows binaries
# and of the x86-64 build under Wine.
check-host: build
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)
	ctest --preset host -j $(JOBS)

check-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

check-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Each fuzz target for a few seconds from its seed corpus; make fuzz for longer.
check-fuzz: deps
	cmake --preset fuzz -DNATIVELIB_FUZZ_SECONDS=8 >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

FUZZ_SECONDS ?= 300
fuzz: deps
	cmake --preset fuzz -DNATIVELIB_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

# The report program against its limit, its floors, ip and its glibc build at N = 1,
# 10, 100 and 1000 veth pairs (needs root), and the library's functions under Wine
# against the bare Windows calls; writes bench/results.md and bench/scaling.svg,
# which docs/benchmarks.md explains.
bench: build
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS) --target lanroster
	PYTHONPATH=tests:tests/netns:tests/wine python3 bench/run_bench.py --lanroster dist/$$($(SHIPPING) program linux) \
	  --floor build/linux-x86-64/bench/lanroster-floor --glibc build/host/nativelib/lanroster \
	  --windows-build build/windows-x86-64 \
	  --artifacts dist --out bench/results.md --plot bench/scaling.svg

# Signs the four Windows files with your code-signing certificate into dist/signed/
# and rebuilds the packages around the signed DLLs (docs/security.md):
#   make sign CERTIFICATE=you.p12 CERTIFICATE_PASSWORD_FILE=password.txt
# or with the password in the exported environment variable CERTIFICATE_PASSWORD
# (never on the command line). SIGNING_TIME (Unix seconds) and TIMESTAMP_URL are
# optional.
sign: build
	@if [ -z "$(CERTIFICATE)" ]; then \
	  echo "make sign: name your certificate: make sign CERTIFICATE=you.p12 CERTIFICATE_PASSWORD_FILE=file" >&2; \
	  exit 1; \
	fi
	scripts/sign-dist --certificate "$(CERTIFICATE)" \
	  $(if $(CERTIFICATE_PASSWORD_FILE),--password-file "$(CERTIFICATE_PASSWORD_FILE)",--password-env CERTIFICATE_PASSWORD) \
	  $(if $(SIGNING_TIME),--signing-time "$(SIGNING_TIME)") $(if $(TIMESTAMP_URL),--timestamp-url "$(TIMESTAMP_URL)") \
	  $(DIST)

# A release: the archives of what make builds, from a work tree that is its commit,
# so that the source archive is the source of the files (docs/releasing.md). The
# tree is checked first, before the build, and again as the archives are made.
release-source:
	@scripts/make-release --check

release: release-source build
	scripts/make-release $(DIST)

# The same archives with the files make sign signed; run make sign first. A signed
# release already there is replaced only with FORCE=1.
release-signed: release-source build
	scripts/make-release --signed $(if $(FORCE),--replace) $(DIST)

format: deps
	PYTHONPATH=tests python3 tests/style/style_check.py . cpp-format --fix
	PYTHONPATH=tests python3 tests/style/style_check.py . actionscript --fix

# Everything built, but the signed set and the releases in dist/, which cannot be
# made again byte for byte: remove those by hand when they are no longer wanted.
clean:
	rm -rf build
	if [ -d $(DIST) ]; then find $(DIST) -mindepth 1 -maxdepth 1 ! -name signed ! -name release -exec rm -rf {} +; fi
