// The input and output statuses shared by files and sockets, so that a unit
// may use both.
#ifndef OSAL_OSAL_IO_STATUS_H_
#define OSAL_OSAL_IO_STATUS_H_

enum { kOsalIoComplete = 0, kOsalIoError = 1 };

#endif  // OSAL_OSAL_IO_STATUS_H_
