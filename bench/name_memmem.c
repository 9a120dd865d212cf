/* The filter reference: how many records of the benchmark table hold a
 * byte string in their NAME field (C(40) after the deletion flag and
 * ID N(8)), by one memmem() over each record's NAME bytes of the mapped
 * file. name_memmem TABLE.dbf NEEDLE (the needle in the table's code page,
 * here given as UTF-8 and converted by the caller). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const uint8_t* p = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return 1;
  const uint32_t records = p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24;
  const size_t header = p[8] | p[9] << 8, length = p[10] | p[11] << 8;
  const size_t n = strlen(argv[2]);
  unsigned long count = 0;
  for (uint32_t r = 0; r < records; ++r) {
    const uint8_t* rec = p + header + (size_t)r * length;
    if (rec[0] != '*' && memmem(rec + 9, 40, argv[2], n)) ++count;
  }
  printf("%lu\n", count);
  return 0;
}
