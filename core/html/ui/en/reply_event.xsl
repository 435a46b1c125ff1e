<?xml version="1.0" encoding="UTF-8"?>
<!-- The answer to one invitation. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">

        <form class="dialog" id="reply" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <xsl:call-template name="carry"><xsl:with-param name="names">uid rid calid</xsl:with-param></xsl:call-template>
          <input type="hidden" name="type" value="reply_event"/>
          <input type="hidden" name="myaction" value="store"/>
          <xsl:for-each select="//eventdata/Event[1]">
            <p class="summary"><xsl:value-of select="@e_Summary"/></p>
            <p class="when">
              <xsl:call-template name="date"><xsl:with-param name="t" select="StartTime"/></xsl:call-template>
              <xsl:if test="@e_allday != '1'">
                <xsl:text> </xsl:text>
                <xsl:call-template name="clock"><xsl:with-param name="t" select="StartTime"/></xsl:call-template>
                <xsl:text> - </xsl:text>
                <xsl:call-template name="clock"><xsl:with-param name="t" select="EndTime"/></xsl:call-template>
              </xsl:if>
            </p>
            <xsl:if test="@e_Location != ''"><p class="location"><xsl:value-of select="@e_Location"/></p></xsl:if>
            <p class="organizer"><xsl:value-of select="@e_Organizer"/></p>
          </xsl:for-each>
          <label><input type="radio" id="reply_accept" name="reply_option" value="2"/> Accept</label>
          <label><input type="radio" id="reply_tentative" name="reply_option" value="4"/> Tentative</label>
          <label><input type="radio" id="reply_decline" name="reply_option" value="3"/> Decline</label>
          <p><input type="submit" id="save" value="Reply"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
