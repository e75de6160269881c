// bench/duckdb_count.mjs: the DuckDB peer of bench/compare. Counts the
// records of the files named on stdin (NUL-separated, as `find -print0`
// writes them) with DuckDB's CSV reader and prints the total.
//
//   find DIR -type f -print0 | node bench/duckdb_count.mjs MODULES THREADS
//
// MODULES is the folder that holds node_modules/@duckdb/node-api (the npm
// prefix tools/install-deps installs into); THREADS is DuckDB's thread
// count. Exit status 0 with the count on stdout, 2 on a usage error, 1 when
// DuckDB fails (its message on stderr).
//
// The reader is set up as a line counter: TAB as delimiter, no quote and no
// escape character (a `"` or `\` is data), no header, no sniffing, and one
// VARCHAR column with strict_mode off, so that a record may hold any number
// of fields and an empty line is a record too. new_line='\r\n' makes LF and
// CR LF each end one record. What still differs from counting line feeds:
// DuckDB also ends a record at a lone CR, and counts a last line without a
// line feed; the datasets bench/compare gives it have neither. DuckDB picks
// the decompressor from the file name (.gz, .zst).
//
// The file names reach DuckDB as one bound LIST(VARCHAR) parameter, never as
// SQL text, so no name needs SQL quoting. DuckDB takes each name as a glob
// pattern, so `*`, `?` and `[` are put in brackets to stand for themselves.
// The names are read from stdin as UTF-8.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [modules, threads] = process.argv.slice(2);
if (process.argv.length !== 4 || !/^[1-9][0-9]*$/.test(threads ?? '')) {
  process.stderr.write('usage: node duckdb_count.mjs MODULES THREADS <names\n');
  process.exit(2);
}
const duckdb = createRequire(join(modules, 'package.json'))('@duckdb/node-api');

const files = readFileSync(0, 'utf8')
  .split('\0')
  .filter((name) => name !== '')
  .map((name) => name.replace(/[*?[]/g, '[$&]'));
const instance = await duckdb.DuckDBInstance.create(':memory:', { threads });
const connection = await instance.connect();
const sql = `SELECT count(*) FROM read_csv($files, delim = '\t', quote = '', escape = '',
  header = false, auto_detect = false, columns = {'line': 'VARCHAR'},
  strict_mode = false, new_line = '\\r\\n')`;
try {
  const reader = files.length === 0 ? null : await connection.runAndReadAll(
    sql, { files: duckdb.listValue(files) }, { files: duckdb.LIST(duckdb.VARCHAR) });
  process.stdout.write(`${reader === null ? 0 : reader.getRows()[0][0]}\n`);
} catch (error) {
  process.stderr.write(`duckdb_count: ${error.message}\n`);
  process.exitCode = 1;
}
