import os, subprocess, time, select, signal
p = subprocess.Popen(["/work/wt/linesim/build/linesim","--a","ma","--b","mb","--modem","--baud","19200","--ring","--ring-ms","300"], stdout=subprocess.PIPE, text=True)
p.stdout.readline()
def opn(x): return os.open(x, os.O_RDWR|os.O_NOCTTY)
def rd(fd, t=1.5):
    out=b""; end=time.time()+t
    while time.time()<end:
        r,_,_=select.select([fd],[],[],0.05)
        if r: out+=os.read(fd, 65536)
    return out
a=opn("ma")
os.write(a,b"AT\r"); print(rd(a,0.3))
os.write(a,b"ATE0V0X0Q0S0=0\r"); print(rd(a,0.3))
b=opn("mb")   # far end present -> --ring calls
print("rings with S0=0:", rd(a,0.7))
os.write(a,b"ATDT5551234\r"); print("dial:", rd(a,1.0))
os.write(b,b"hello A"); print(rd(a,0.3))
os.write(a,b"hello B"); print(rd(b,0.3))
time.sleep(1.1); os.write(a,b"+++"); print("escape:", rd(a,1.3))
os.write(a,b"ATHZS0=0\r"); print("hangup:", rd(a,0.3), "B saw:", rd(b,0.1))
print("rings again:", rd(a,0.5))
os.write(a,b"ATS0=2\r"); print("auto answer:", rd(a,1.5))
os.write(b,b"data"); print(rd(a,0.3))
os.close(b); print("B closed:", rd(a,0.3))
p.send_signal(signal.SIGINT); print(p.stdout.read())
