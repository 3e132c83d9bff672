# vynbase: `make demo` and `make test` set up everything they need.

PHP_CONFIG ?=
BUILD ?= $(CURDIR)/build
export BUILD

.PHONY: all demo demo-cluster test bench deps client ext format format-check clean

all: ext

demo:
	@scripts/demo.sh

# The same data seen from two PHP processes, on a local Redis Cluster.
demo-cluster:
	@scripts/demo-cluster.sh

test:
	@scripts/test.sh

# Prints vynbase's timings beside its peers' (APCu, phpredis, SQLite3).
bench:
	@bench/run.sh

deps:
	@scripts/install-deps.sh

client:
	@bash -c 'source scripts/common.sh && build_client'

# Builds the extension for one PHP: Debian's 8.2 by default, or the PHP whose
# php-config is given, e.g. make ext PHP_CONFIG=/opt/php/bin/php-config
ext: client
	@bash -c 'source scripts/common.sh && \
	  if [ -n "$(PHP_CONFIG)" ]; then \
	    build_phpize_ext ext "$(PHP_CONFIG)" "$$BUILD/custom/vynbase" && \
	    echo "$$BUILD/custom/vynbase/modules/vynbase.so"; \
	  else build_flavor nts-8.2 && echo "$$BUILD/nts-8.2/vynbase/modules/vynbase.so"; fi'

FORMATTED = $(shell git ls-files '*.h' '*.cc' '*.cpp' '*.c')

format:
	@clang-format -i $(FORMATTED)

format-check:
	@clang-format --dry-run --Werror $(FORMATTED)

clean:
	rm -rf $(BUILD)
